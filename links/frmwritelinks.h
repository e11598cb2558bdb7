#pragma once

#include <functional>

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The save-links dialog ("Write links"): appends the chosen link rows, under a dated
// heading and the user's comments, to a file in the download directory. It is created
// once and only hidden afterwards, so the file name and the comments stay for next time.
class frmWriteLinks : public QDialog
{
    Q_OBJECT

public:
    explicit frmWriteLinks(QWidget* parent = nullptr);

    // What Write links writes: the rows, into a file in directory. Set before each showing.
    void setLinks(const QString& directory, const QStringList& rows);
    // The control that gets the focus when the dialog is hidden (the links list).
    void setReturnFocus(QWidget* widget);
    // The date and time written into each block; the system clock unless replaced.
    void setClock(std::function<QDateTime()> clock);

    void WriteLinks();
    void ClearComments();
    void Cancel();

    QPlainTextEdit* commentsBox() const { return m_txtComments; }
    QLineEdit* fileNameBox() const { return m_txtFilename; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();
    void hideAndReturn();

    QLabel* m_lblComments = nullptr;
    QPlainTextEdit* m_txtComments = nullptr;
    QLabel* m_lblFilename = nullptr;
    QLineEdit* m_txtFilename = nullptr;
    QPushButton* m_cmdClear = nullptr;        // Command1
    QPushButton* m_cmdWriteLinks = nullptr;
    QPushButton* m_cmdCancel = nullptr;

    QString m_directory;
    QStringList m_rows;
    QPointer<QWidget> m_returnFocus;
    std::function<QDateTime()> m_clock;
};
