/*
 * Filters Qt's messages by severity: install() puts handler in front of the handler it replaces,
 * which still gets whatever is not dropped.
 */
#include "quietmessages.h"

#include <cstdio>

#include <QString>
#include <QtGlobal>

namespace QuietMessages {

namespace {

QtMessageHandler g_previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg)
        return;
    if (g_previous)
        g_previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

void install()
{
    // Being set is enough: even an empty value keeps Qt's messages.
    if (qEnvironmentVariableIsSet("QUORVEL_DEBUG"))
        return;
    g_previous = qInstallMessageHandler(handler);
}

} // namespace QuietMessages
