#pragma once

#include <QString>

class QWidget;

namespace demo {

// The folder separator of the paths the program handles.
inline constexpr QChar kSeparator = u'/';

// The path with a separator appended unless it already ends in one.
QString EnsureTrailingSeparator(const QString& path);

// Asks the user for a folder (folders only) with the prompt as the dialog's instruction text.
// The chosen folder with a trailing separator, or the empty text when the user cancels.
QString BrowseForFolderPath(QWidget* owner, const QString& prompt);

// True when something exists at the path taken as a folder: a folder passes, a file does not,
// and the empty text stands for the root folder. Two separators in a row after the first
// character make the text invalid whatever exists.
bool IsValidFolderPath(const QString& text);

// True when something exists at the path and it is not a folder.
bool IsExistingFile(const QString& path);

}  // namespace demo
