#pragma once

#include <QListWidget>
#include <QString>

// A directory list: the open directory with its parents above it and its subdirectories
// below it, each indented by its depth. A click highlights an entry without opening it;
// a double-click or Enter opens the highlighted entry. The selected directory is the full
// path of the highlighted entry.
class DirectoryList : public QListWidget
{
    Q_OBJECT

public:
    // Opens the current working directory.
    explicit DirectoryList(QWidget* parent = nullptr);

    // Opens path (relative paths are taken from the current working directory; an empty
    // path is the current working directory) and highlights it. False, leaving the list as
    // it was, when it is not a directory that can be read. Emits pathChanged when the open
    // directory changes.
    bool setPath(const QString& path);
    QString path() const { return m_path; }
    QString selectedDirectory() const;

    // Makes a folder called name (surrounding blanks left out) inside the selected
    // directory and opens it. False with the reason when the name is no single folder
    // name or the folder cannot be made; the list then stays as it was.
    bool createFolder(const QString& name, QString* error);

    // Whether a directory can be opened and listed.
    static bool isReadableDirectory(const QString& path);

Q_SIGNALS:
    void pathChanged(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openEntry(QListWidgetItem* item);
    void fill();

    QString m_path;
};
