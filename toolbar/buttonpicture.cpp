/*
 * Sets up a toolbar button picture and turns Qt's mouse events into its signals. Each handler
 * accepts its event, so that it does not go on to the parent widget.
 */
#include "buttonpicture.h"

#include <QMouseEvent>

#include "sourcepicture.h"

// Three sub-buttons give a width of 73 pixels and the Tag "EEE". The source is kept as a plain
// pointer and has to outlive the button.
ButtonPicture::ButtonPicture(const SourcePicture* source, int subButtons, QWidget* parent)
    : PictureBox(QSize(24 * subButtons + 1, 25), parent)
    , m_source(source)
    , m_subButtons(subButtons)
    , m_tag(subButtons, QLatin1Char('E'))
{
    // Moves are reported without a button held, so the tooltips can follow the pointer.
    setMouseTracking(true);
}

void ButtonPicture::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT mousePressed(event->button(), event->position());
    event->accept();
}

void ButtonPicture::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT mouseMoved(event->position());
    event->accept();
}

void ButtonPicture::mouseReleaseEvent(QMouseEvent* event)
{
    Q_EMIT mouseReleased(event->button(), event->position());
    event->accept();
}

void ButtonPicture::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}
