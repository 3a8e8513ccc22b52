#pragma once

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

// Stands in for the user at the save dialog: waits for it to show, reads the name it suggests, picks a path or
// cancels. Watches from its creation on. Asked whether to replace a file that is there, it says yes: it typed
// that name.
class SaveDialogUser : public QObject
{
    Q_OBJECT

public:
    SaveDialogUser() { qApp->installEventFilter(this); }
    ~SaveDialogUser() override { qApp->removeEventFilter(this); }

    // The dialog once it has shown, waiting up to 30 seconds for it; none when it did not show.
    QFileDialog *dialog()
    {
        if (!m_dialog) {
            QSignalSpy shown(this, &SaveDialogUser::shown);
            if (!shown.wait(30000))
                return nullptr;
        }
        return m_dialog;
    }

    // The name the dialog offers in its name field.
    static QString suggestedName(QFileDialog *dialog)
    {
        const auto fields = dialog->findChildren<QLineEdit *>(QStringLiteral("fileNameEdit"));
        return fields.isEmpty() ? QString() : fields.constFirst()->text();
    }

    // Types `path` into the name field and presses "Save"; false when no dialog showed.
    bool choose(const QString &path)
    {
        QFileDialog *shownDialog = dialog();
        if (!shownDialog)
            return false;
        const auto fields = shownDialog->findChildren<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (fields.isEmpty())
            return false;
        fields.constFirst()->setText(path);
        static_cast<QDialog *>(shownDialog)->accept();
        m_dialog.clear();
        return true;
    }

    // Presses "Cancel"; false when no dialog showed.
    bool cancel()
    {
        QFileDialog *shownDialog = dialog();
        if (!shownDialog)
            return false;
        shownDialog->reject();
        m_dialog.clear();
        return true;
    }

signals:
    void shown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QFileDialog *>(watched)) {
                m_dialog = dialog;
                emit shown();
            }
            if (auto *question = qobject_cast<QMessageBox *>(watched)) {
                // Once the box runs its own loop, which answers the press.
                QTimer::singleShot(0, question, [question] {
                    if (QAbstractButton *yes = question->button(QMessageBox::Yes))
                        yes->click();
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QFileDialog> m_dialog;
};
