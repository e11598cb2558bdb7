#pragma once

#include <array>
#include <functional>

#include <QList>
#include <QWidget>

#include "pressprotocol.h"
#include "sourcepicture.h"

class ButtonPicture;
class QFrame;

// The seven button pictures, left to right.
enum class ToolbarButton { File, Move, Act, Links, Fave, Help, Exit };

// The toolbar strip pctToolbar: the white line along its top (lneHiLite), the grey
// line along its last row (lneShadow) and the seven button pictures, each with its
// hidden source picture. It runs the press protocol for all of them and reports a
// release that is to act with subButtonReleased.
class Toolbar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kButtonCount = 7;

    explicit Toolbar(QWidget* parent = nullptr);
    ~Toolbar() override;

    ButtonPicture* button(ToolbarButton which) const;
    const SourcePicture& source(ToolbarButton which) const;
    QList<ButtonPicture*> buttons() const;
    // Which button picture w is; false when it is none of them.
    bool find(const QWidget* w, ToolbarButton* which = nullptr) const;

    PressProtocol& press() { return m_press; }
    const PressProtocol& press() const { return m_press; }

    // DrawSubButton with the button's own source picture.
    void DrawSubButton(ToolbarButton which, int k, int s);
    // Every flag "E" and every sub-button of every button drawn normal.
    void InitToolbar();
    // While a page loads: everything disabled but Cancel (Act 3); Exit is left alone.
    void ShowBusy();
    // After a load: everything enabled but Cancel; the Scan sub-button (Links 1) is
    // left to updateLinksButton, which runs at its place in the order.
    void ShowNotBusy(const std::function<void()>& updateLinksButton);

Q_SIGNALS:
    // A release that got through the press protocol: carry out sub-button index of button.
    void subButtonReleased(ToolbarButton button, int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onReleased(ToolbarButton which, Qt::MouseButton released, const QPointF& pos);

    std::array<SourcePicture, kButtonCount> m_sources;
    std::array<ButtonPicture*, kButtonCount> m_buttons{};
    QFrame* m_lneHiLite = nullptr;
    QFrame* m_lneShadow = nullptr;
    PressProtocol m_press;
};
