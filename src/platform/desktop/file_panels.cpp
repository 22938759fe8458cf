/*
 * Runs the modal save and folder dialogs and tidies what goes in and comes out: the start folder
 * is made to exist beforehand, and the chosen path is cleaned, and for a save given its suffix,
 * afterwards.
 */
#include "platform/desktop/file_panels.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace kiv {

QString withForcedSuffix(const QString& path, const QString& suffix) {
    // Only the part after the last dot counts, in any case: for "wav", take.WAV stays as it is and
    // take.mid becomes take.mid.wav.
    if (suffix.isEmpty() || QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0) return path;
    return path + u'.' + suffix;
}

QString panelStartFolder(const QString& wanted) {
    const QString home = QDir::cleanPath(QDir::homePath());
    // A relative path is resolved against the home folder. The loop then climbs to the nearest
    // existing folder, from /home/a/x/y to /home/a when x is missing, and ends at the root at the
    // latest.
    QString folder = wanted.isEmpty() ? home : QDir::cleanPath(QDir(home).absoluteFilePath(wanted));
    while (!QFileInfo(folder).isDir()) folder = QFileInfo(folder).absolutePath();
    // The root is no folder the user chose.
    return folder == QDir::rootPath() && home != QDir::rootPath() ? home : folder;
}

std::optional<QString> FileDialogPanels::save(const SavePanelRequest& request) {
    QFileDialog dialog(nullptr, QString(), panelStartFolder(request.startFolder));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(request.filterName, request.suffix));
    // The dialog adds this only to a name without a suffix; a name with a different one is
    // completed by withForcedSuffix below.
    dialog.setDefaultSuffix(request.suffix);
    dialog.selectFile(request.name);
    // Asking before an existing file is replaced is the dialog's own confirmation.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return withForcedSuffix(QDir::cleanPath(dialog.selectedFiles().constFirst()), request.suffix);
}

std::optional<QString> FileDialogPanels::chooseFolder(const FolderPanelRequest& request) {
    QFileDialog dialog(nullptr, request.message, panelStartFolder(request.startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, request.button);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QDir::cleanPath(dialog.selectedFiles().constFirst());
}

}  // namespace kiv
