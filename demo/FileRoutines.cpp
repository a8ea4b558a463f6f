/*
 * Normalises folder paths, asks the user for one, and tests what exists on disk. The dialog result
 * and the folder test both go through EnsureTrailingSeparator, so folders share one form.
 */
#include "demo/FileRoutines.h"

#include <QFileDialog>
#include <filesystem>
#include <system_error>

#include "platform/files/Files.h"

namespace demo {
namespace {

std::filesystem::path toPath(const QString& text) {
    return platform::files::toPath(text.toStdU16String());
}

bool somethingExistsAt(const QString& path) {
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing.
    return std::filesystem::exists(toPath(path), ec);
}

}  // namespace

QString EnsureTrailingSeparator(const QString& path) {
    return path.endsWith(kSeparator) ? path : path + kSeparator;
}

QString BrowseForFolderPath(QWidget* owner, const QString& prompt) {
    QFileDialog dialog(owner, prompt);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return {};
    return EnsureTrailingSeparator(chosen.front());
}

bool IsValidFolderPath(const QString& text) {
    // A doubled separator at the very start is a network-style name and is tested as any other.
    const QString doubled = QString(2, kSeparator);
    // The search starts at index 1, so "//server/x" passes, while "/a//b" is rejected for the pair
    // at index 2.
    if (text.indexOf(doubled, 1) >= 0) return false;
    // The trailing separator makes the lookup treat the name as a folder: "/tmp/a.txt/" is not
    // found even though the file exists.
    return somethingExistsAt(EnsureTrailingSeparator(text));
}

bool IsExistingFile(const QString& path) {
    return platform::files::fileLengthReadable(toPath(path));
}

}  // namespace demo
