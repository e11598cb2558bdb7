/*
 * Lays out the toolbar from a fixed table and joins its button pictures to the shared press
 * protocol. Presses and moves go straight to that protocol; a release goes through onReleased,
 * which emits subButtonReleased only when MouseUp agrees. Drawing a sub-button also sets its
 * enabled flag, so ShowBusy and ShowNotBusy change what can be pressed as well as what is seen.
 * InitToolbar has to run before them, because it gives each Tag its length and a flag outside the
 * Tag is not recorded.
 */
#include "toolbar.h"

#include <QFrame>
#include <QPalette>

#include "buttonpicture.h"
#include "pictures.h"
#include "subbutton.h"

namespace {

// One row of the layout: object names, picture file, position and the number of sub-buttons. tips
// holds one text per sub-button in order, split at ";", so a tip can't contain a semicolon itself.
struct ButtonDesign {
    const char* name;
    const char* sourceName;
    const char* file;
    int left;        // pixels
    int subButtons;
    const char* tips;
};

// The rows must stand in the order of ToolbarButton, since the enum value is used directly as the
// index here and in m_sources and m_buttons.
const ButtonDesign kDesign[Toolbar::kButtonCount] = {
    {"pctFile", "pctFileSource", "file.png", 8, 3,
     "View a file you have previously saved;Save the web page you are viewing to a file;Print the web page you are viewing"},
    {"pctMove", "pctMoveSource", "move.png", 96, 3, "A list of databases to search;Previous Page;Next Page"},
    {"pctAct", "pctActSource", "act.png", 184, 3,
     "Show status / html source of page you are viewing;Reload the page you are viewing;Cancel loading of a web page"},
    {"pctLinks", "pctLinksSource", "links.png", 272, 3,
     "Scan the page you are viewing for hypertext links;Create / modify page filters;Set configuration parameters"},
    {"pctFave", "pctFaveSource", "fave.png", 360, 2,
     "Look at your bookmarks;Create a bookmark to the page you are viewing"},
    {"pctHelp", "pctHelpSource", "help.png", 424, 2,
     "List all the pages you have viewed during this session;Help about this program"},
    {"pctExit", "pctExitSource", "exit.png", 520, 1, "Exit this program"},
};

const int kButtonTop = 2;
const QColor kFace(0xC0, 0xC0, 0xC0);
const QColor kShadow(0x80, 0x80, 0x80);

// The line takes the parent's width at the time of the call, so the parent must have its size
// first. The parent owns the line.
QFrame* makeLine(QWidget* parent, const QColor& colour, int y, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    line->setGeometry(0, y, parent->width(), 1);
    return line;
}

int indexOf(ToolbarButton which)
{
    return static_cast<int>(which);
}

} // namespace

Toolbar::Toolbar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pctToolbar"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kFace);
    setPalette(palette);
    setAutoFillBackground(true);
    // Sized before the lines are made, because makeLine reads this width.
    resize(561, 30);

    m_lneHiLite = makeLine(this, Qt::white, 0, "lneHiLite");
    m_lneShadow = makeLine(this, kShadow, 29, "lneShadow");

    for (int i = 0; i < kButtonCount; ++i) {
        const ButtonDesign& design = kDesign[i];
        m_sources[i].name = QLatin1String(design.sourceName);
        m_sources[i].picture = Pictures::load(QLatin1String(design.file), devicePixelRatioF());
        m_sources[i].Tag = QLatin1String(design.tips);

        // The button picture is given the address of its source. m_sources is an array inside the
        // toolbar, so that address stays the same as long as the toolbar lives.
        auto* b = new ButtonPicture(&m_sources[i], design.subButtons, this);
        b->setObjectName(QLatin1String(design.name));
        b->move(design.left, kButtonTop);
        m_buttons[i] = b;
        const auto which = static_cast<ToolbarButton>(i);
        // b and which are captured by value: they belong to this pass of the loop and are gone
        // when the signal arrives.
        connect(b, &ButtonPicture::mousePressed, this,
                [this, b](Qt::MouseButton pressed, QPointF pos) { m_press.MouseDown(*b, pressed, pos); });
        connect(b, &ButtonPicture::mouseMoved, this, [this, b](QPointF pos) { m_press.MouseMove(*b, pos); });
        connect(b, &ButtonPicture::mouseReleased, this,
                [this, which](Qt::MouseButton released, QPointF pos) { onReleased(which, released, pos); });
    }
}

Toolbar::~Toolbar() = default;

ButtonPicture* Toolbar::button(ToolbarButton which) const
{
    return m_buttons[indexOf(which)];
}

const SourcePicture& Toolbar::source(ToolbarButton which) const
{
    return m_sources[indexOf(which)];
}

QList<ButtonPicture*> Toolbar::buttons() const
{
    return QList<ButtonPicture*>(m_buttons.begin(), m_buttons.end());
}

// Only compares pointers, so w may be null or point to a widget already destroyed. which is
// written only when a button matches, and may be null.
bool Toolbar::find(const QWidget* w, ToolbarButton* which) const
{
    for (int i = 0; i < kButtonCount; ++i) {
        if (m_buttons[i] == w) {
            if (which)
                *which = static_cast<ToolbarButton>(i);
            return true;
        }
    }
    return false;
}

// The leading :: in the body reaches the free function; without it the name would find this
// three-argument member.
void Toolbar::DrawSubButton(ToolbarButton which, int k, int s)
{
    ::DrawSubButton(source(which), *button(which), k, s);
}

void Toolbar::InitToolbar()
{
    // Gives each Tag one flag per sub-button, for example "EEE" for three. Without this the
    // drawing below would have no flag to set.
    for (ButtonPicture* b : m_buttons)
        b->setTag(QString(b->subButtons(), QLatin1Char('E')));
    for (int i = 0; i < kButtonCount; ++i) {
        for (int k = 1; k <= m_buttons[i]->subButtons(); ++k)
            ::DrawSubButton(m_sources[i], *m_buttons[i], k, SubButtonState::Normal);
    }
}

void Toolbar::ShowBusy()
{
    using B = ToolbarButton;
    const int off = SubButtonState::Disabled;
    for (int k = 1; k <= 3; ++k)
        DrawSubButton(B::File, k, off);
    for (int k = 1; k <= 3; ++k)
        DrawSubButton(B::Move, k, off);
    DrawSubButton(B::Act, 1, off);
    DrawSubButton(B::Act, 2, off);
    for (int k = 1; k <= 3; ++k)
        DrawSubButton(B::Links, k, off);
    DrawSubButton(B::Fave, 1, off);
    DrawSubButton(B::Fave, 2, off);
    DrawSubButton(B::Help, 1, off);
    DrawSubButton(B::Help, 2, off);
    // Cancel is the one sub-button that is of use during a load, so it is enabled here while the
    // others go off.
    DrawSubButton(B::Act, 3, SubButtonState::Normal);
}

void Toolbar::ShowNotBusy(const std::function<void()>& updateLinksButton)
{
    using B = ToolbarButton;
    const int on = SubButtonState::Normal;
    for (int k = 1; k <= 3; ++k)
        DrawSubButton(B::File, k, on);
    for (int k = 1; k <= 3; ++k)
        DrawSubButton(B::Move, k, on);
    DrawSubButton(B::Act, 1, on);
    DrawSubButton(B::Act, 2, on);
    // Links 1 is drawn by the callback or not at all: with an empty function it keeps the state it
    // had, which after ShowBusy is disabled. The call comes before Links 2 because neighbouring
    // cells overlap by one column, and the later drawing wins there.
    if (updateLinksButton)
        updateLinksButton();
    DrawSubButton(B::Links, 2, on);
    DrawSubButton(B::Links, 3, on);
    DrawSubButton(B::Fave, 1, on);
    DrawSubButton(B::Fave, 2, on);
    DrawSubButton(B::Help, 1, on);
    DrawSubButton(B::Help, 2, on);
    DrawSubButton(B::Act, 3, SubButtonState::Disabled);
}

// Qt holds back the resize event of a widget that is not yet visible, so the resize in the
// constructor does not get here before both lines exist.
void Toolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_lneHiLite->resize(width(), 1);
    m_lneShadow->resize(width(), 1);
}

void Toolbar::onReleased(ToolbarButton which, Qt::MouseButton released, const QPointF& pos)
{
    // MouseUp ends the press but leaves the pressed index in place, so PressedIndex() is still
    // right here. Slots of the signal already see PressActive() as false.
    if (m_press.MouseUp(*button(which), released, pos))
        Q_EMIT subButtonReleased(which, m_press.PressedIndex());
}
