#include "native/key_file_dialog.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>

#include <memory>

namespace {

QString startFolder()
{
    const QDir home = QDir::home();
    return home.exists(QStringLiteral(".ssh")) ? home.filePath(QStringLiteral(".ssh")) : home.path();
}

// The dialog, not yet shown. Qt picks the platform's own dialog where there is one. Key files often have no
// extension, and ".ssh" is hidden on Unix: every file is listed, hidden ones too.
std::unique_ptr<QFileDialog> makeDialog()
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, QStringLiteral("Elegir clave privada"));
    dialog->setObjectName(QStringLiteral("keyFileDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setDirectory(startFolder());
    return dialog;
}

} // namespace

QCoro::Task<std::optional<QString>> chooseKeyFile()
{
    const std::unique_ptr<QFileDialog> dialog = makeDialog();
    dialog->open();
    const std::optional<int> result = co_await qCoro(dialog.get(), &QFileDialog::finished);
    if (!result || *result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}
