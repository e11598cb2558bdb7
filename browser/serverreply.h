#pragma once

#include <QString>

// The reason for an error reply: the first of the nine error codes, in the order
// 204, 400, 401, 403, 404, 500, 501, 502, 503, whose status text ("HTTP/", a version,
// a space and the code) occurs anywhere in header, in any letter case and with any
// HTTP version. "" when the reply is no error.
QString ServerErrorReason(const QString& header);
