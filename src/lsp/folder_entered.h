#pragma once

#include <QDir>
#include <QString>

namespace velmora::lsp {

// The pictures of a play are read from the working directory, as the player
// reads them: the document's folder is entered while the play runs and left after.
class folder_entered {
public:
    explicit folder_entered(const QString& folder) : before_(QDir::currentPath())
    {
        entered_ = !folder.isEmpty() && QDir::setCurrent(folder);
    }
    ~folder_entered()
    {
        if (entered_)
            QDir::setCurrent(before_);
    }
    folder_entered(const folder_entered&) = delete;
    folder_entered& operator=(const folder_entered&) = delete;

private:
    QString before_;
    bool entered_ = false;
};

} // namespace velmora::lsp
