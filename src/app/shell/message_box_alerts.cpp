/*
 * Shows a blocking message box with one or two buttons and turns the clicked one into a response
 * code.
 */
#include "app/shell/message_box_alerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace kiv {

int MessageBoxAlerts::runModal(const AlertContent& content) {
    QMessageBox box;
    box.setWindowTitle(content.title);
    box.setText(content.title);
    box.setInformativeText(content.text);
    QPushButton* primary = box.addButton(content.primary, QMessageBox::AcceptRole);
    QPushButton* secondary = content.secondary ? box.addButton(*content.secondary, QMessageBox::RejectRole) : nullptr;
    box.setDefaultButton(primary);
    // Escape then counts as a click on the second button.
    if (secondary) box.setEscapeButton(secondary);
    box.exec();
    // Without a second button, closing the box also gives the primary response.
    return secondary && box.clickedButton() == secondary ? alertSecondaryResponse : alertPrimaryResponse;
}

}  // namespace kiv
