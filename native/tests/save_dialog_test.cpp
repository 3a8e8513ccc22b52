/*
 * Checks the name cleaning against a table, then whole saves by what they leave on disk. A save
 * test starts the coroutine, which runs as far as the open dialog, answers that dialog through
 * SaveDialogUser, and only then awaits the task: awaiting first would wait for an answer that
 * nobody gives. Cases that need a full disk or a second volume mount a small tmpfs, and are
 * skipped where the mount fails.
 */
#include "await_task.h"
#include "native/file_writer.h"
#include "native/safe_file_name.h"
#include "native/save_dialog.h"
#include "save_dialog_user.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The save dialog with the test standing in for the user (choosing a path or cancelling), and the real writer
// behind it.

using namespace Qt::Literals::StringLiterals;

namespace {

// A file that cannot be opened reads as empty, so comparing with non-empty bytes fails for a
// missing file too.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A folder of `kib` KiB of its own storage, so that a larger write runs out of space; none when this process may
// not mount one.
class TinyFolder
{
public:
    explicit TinyFolder(int kib)
    {
        // execute() waits for the command and returns its exit code, or a negative number when it
        // could not be started. Anything but 0 leaves m_mounted false, and the test that needs the
        // folder skips.
        if (m_dir.isValid()
            && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                          QStringLiteral("-o"), QStringLiteral("size=%1k").arg(kib),
                                                          QStringLiteral("tmpfs"), m_dir.path()})
                   == 0)
            m_mounted = true;
    }
    // The body runs before m_dir is destroyed, so the file system is unmounted before
    // QTemporaryDir removes the folder under it.
    ~TinyFolder()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_dir.path()});
    }
    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace

class SaveDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order of declaration, and calls a slot ending in
    // "_data" to get the rows for the test of the same name.
    void unsafeNamesBecomeSafe_data();
    void unsafeNamesBecomeSafe();
    void savesWhereTheUserChose();
    void cancelWritesNothing();
    void failedWriteLeavesWhatWasThere_data();
    void failedWriteLeavesWhatWasThere();
    void unwritablePlaceFailsWithTheSystemsText();
    void savedFileIsPlacedAndGone_data();
    void savedFileIsPlacedAndGone();
};

void SaveDialogTest::unsafeNamesBecomeSafe_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suggested");
    QTest::newRow("ordinary") << "informe 2024.pdf" << "informe 2024.pdf";
    QTest::newRow("accents kept") << "canción ñ.mp3" << "canción ñ.mp3";
    QTest::newRow("reserved characters") << "a\\b:c*d?e\"f<g>h|i.txt" << "a_b_c_d_e_f_g_h_i.txt";
    // The literal is split after \x01 because a hex escape takes all the hex digits that follow,
    // and "c" is one.
    QTest::newRow("control characters") << QStringLiteral("a\tb\x01" "c.log") << "a_b_c.log";
    // Dots and spaces alternate here, so a single loop must take both: space, dot, space, dot,
    // which leaves "notas".
    QTest::newRow("trailing dots and spaces") << "notas. . " << "notas";
    QTest::newRow("device name") << "NUL" << "_NUL";
    QTest::newRow("device name with extension") << "com1.txt" << "_com1.txt";
    // The pattern wants the end of the name or a dot right after "CON", so the "S" rules it out.
    QTest::newRow("device name as a prefix only") << "CONSOLE.txt" << "CONSOLE.txt";
    QTest::newRow("LPT9") << "Lpt9" << "_Lpt9";
    QTest::newRow("nothing left") << " . " << "archivo";
    QTest::newRow("CONIN$") << "CONIN$" << "_CONIN$";
    QTest::newRow("CONOUT$ with extension") << "conout$.txt" << "_conout$.txt";
    QTest::newRow("right-to-left override") << QStringLiteral(u"factura\u202Efdp.exe") << "factura_fdp.exe";
    QTest::newRow("other format characters") << QStringLiteral(u"a\u200Bb\uFEFFc\u00AD\u2066d.txt") << "a_b_c__d.txt";
    QTest::newRow("format character outside the first plane")
        << QString::fromUcs4(U"bandera\U000E0067.png") << "bandera_.png";
    QTest::newRow("joiners kept") << QStringLiteral(u"\U0001F469\u200D\U0001F4BB a\u200Cb.txt")
                                  << QStringLiteral(u"\U0001F469\u200D\U0001F4BB a\u200Cb.txt");
    // The three ways to lack a partner: a high surrogate before a letter, a low one after a
    // letter, and a high one at the very end.
    QTest::newRow("unpaired surrogates")
        << u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00) + u".txt"_s + QChar(0xD83D) << "a_b_.txt_";
    // 304 units in all: the extension takes 4 of the 255, which leaves 251 for the part before it.
    QTest::newRow("long name keeps its extension") << QString(300, u'a') + ".pdf" << QString(251, u'a') + ".pdf";
    QTest::newRow("long name without extension") << QString(300, u'a') << QString(255, u'a');
    // 250 + 20 + 4 = 274 units. The extension leaves room for 251, but unit 251 is the first half
    // of an emoji, so the cut falls back to 250 and the result has 254.
    QTest::newRow("cut never splits a pair")
        << QString(250, u'a') + QString::fromUcs4(U"\U0001F600").repeated(10) + ".txt"
        << QString(250, u'a') + ".txt";
    // From the dot to the end there are 301 units, more than the 16 allowed for an extension, so
    // the whole name is cut at 255.
    QTest::newRow("overlong extension cut with the name") << "a." + QString(300, u'b') << "a." + QString(253, u'b');
    // The cut at 255 lands just behind the dot, which is then chopped, leaving 254.
    QTest::newRow("cut leaves no trailing dot") << QString(254, u'a') + ". " + QString(100, u'b')
                                                << QString(254, u'a');
    QTest::newRow("cut leaves only spaces") << QString(300, u' ') + "x" << "archivo";
    // The first check sees "x" after the spaces and finds no device name. The cut drops the "x",
    // chopping the spaces leaves "CON", and the second check marks it.
    QTest::newRow("cut leaves a device name") << "CON" + QString(300, u' ') + "x" << "_CON";
    // Marked before the cut, so the "_" counts towards the limit: 5 units of "_con." and 250 of
    // "x".
    QTest::newRow("long device name still marked") << "con." + QString(300, u'x') << "_con." + QString(250, u'x');
}

void SaveDialogTest::unsafeNamesBecomeSafe()
{
    QFETCH(QString, name);
    QFETCH(QString, suggested);
    QCOMPARE(windowsSafeFileName(name), suggested);
}

void SaveDialogTest::savesWhereTheUserChose()
{
    QTemporaryDir folder;
    // The ending differs from the rest, so a write that loses its tail shows up in the comparison.
    const QByteArray bytes = QByteArray(300000, 'x') + "fin";
    SaveDialogUser user;
    QCoro::Task<bool> save = saveWithDialog(QStringLiteral("datos:2024?.csv"), bytes);

    QVERIFY(user.dialog());
    QCOMPARE(SaveDialogUser::suggestedName(user.dialog()), QStringLiteral("datos_2024_.csv"));
    const QString target = folder.filePath(QStringLiteral("elegido.csv"));
    QVERIFY(user.choose(target));

    QVERIFY(testing::await(std::move(save)));
    QCOMPARE(readFile(target), bytes);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("elegido.csv")});

    // The next dialog opens where the last file went.
    QCoro::Task<bool> next = saveWithDialog(QStringLiteral("otro.txt"), "x");
    QVERIFY(user.dialog());
    // Canonical paths, since the temporary folder may be reached through a symbolic link and be
    // spelled differently by the dialog.
    QCOMPARE(QDir(user.dialog()->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    QVERIFY(user.cancel());
    QVERIFY(!testing::await(std::move(next)));
}

void SaveDialogTest::cancelWritesNothing()
{
    QTemporaryDir folder;
    SaveDialogUser user;
    QCoro::Task<bool> save = saveWithDialog(QStringLiteral("nada.txt"), "bytes");
    QVERIFY(user.dialog());
    // A file is selected before the cancel, so that a selection alone is shown not to write
    // anything.
    user.dialog()->selectFile(folder.filePath(QStringLiteral("nada.txt")));
    QVERIFY(user.cancel());

    QVERIFY(!testing::await(std::move(save)));
    QVERIFY(QDir(folder.path()).isEmpty());
}

void SaveDialogTest::failedWriteLeavesWhatWasThere_data()
{
    QTest::addColumn<QByteArray>("before");
    // Empty bytes mean that no file exists beforehand, not that an empty one does.
    QTest::newRow("new name") << QByteArray();
    QTest::newRow("existing file") << QByteArray("lo que había antes");
}

// The write runs out of space: a new name stays free, and a file that was there keeps its old bytes.
void SaveDialogTest::failedWriteLeavesWhatWasThere()
{
    QFETCH(QByteArray, before);
    // 64 KiB of room against the 1 MiB (1 << 20 bytes) saved below.
    TinyFolder tiny(64);
    if (!tiny.mounted())
        QSKIP("a small file system of its own needs the right to mount one");
    const QString target = tiny.path() + QStringLiteral("/grande.bin");
    // The file closes at the end of this block, which flushes its bytes before the save begins.
    if (!before.isEmpty()) {
        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        QCOMPARE(existing.write(before), before.size());
    }
    SaveDialogUser user;
    QCoro::Task<bool> save = saveWithDialog(QStringLiteral("grande.bin"), QByteArray(1 << 20, 'x'));
    QVERIFY(user.choose(target));

    QString failure;
    try {
        testing::await(std::move(save));
    } catch (const FileWriteError &error) {
        failure = error.description;
    }
    QVERIFY2(!failure.isEmpty(), "the write ran out of space, yet the save did not fail");
    // Hidden entries are listed too, so a partial file under a dot name would be noticed.
    const QStringList left = QDir(tiny.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    if (before.isEmpty()) {
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u", ")));
    } else {
        QCOMPARE(left, QStringList{QStringLiteral("grande.bin")});
        QCOMPARE(readFile(target), before);
    }
}

void SaveDialogTest::unwritablePlaceFailsWithTheSystemsText()
{
    QTemporaryDir folder;
    const QString notAFolder = folder.filePath(QStringLiteral("archivo"));
    QFile blocker(notAFolder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    try {
        // Calls the writer without a dialog. The parent of the path is a regular file, which makes
        // the write fail even for an administrator, whom folder permissions might not stop.
        testing::await(writeWholeFile(notAFolder + QStringLiteral("/dentro.txt"), "x"));
        QFAIL("a file inside a file was written");
    } catch (const FileWriteError &error) {
        QVERIFY2(!error.description.isEmpty(), "the failure has no description");
        QCOMPARE(QString::fromUtf8(error.what()), error.description);
    }
}

void SaveDialogTest::savedFileIsPlacedAndGone_data()
{
    // The test picks the target, the user's answer and the checks by this text. A new row needs
    // its own branch there, or it runs as a plain save.
    QTest::addColumn<QString>("outcome");
    QTest::newRow("new name") << u"new name"_s;
    QTest::newRow("replaces a file") << u"replaces a file"_s;
    // Another file system: no rename there, so a copy beside the target that then takes its name.
    QTest::newRow("other volume") << u"other volume"_s;
    QTest::newRow("cancelled") << u"cancelled"_s;
    QTest::newRow("write fails") << u"write fails"_s;
}

// A file already on the device (a download waiting in a temporary folder) saved through the dialog: it ends up
// whole under the chosen name, and is gone from where it waited, whatever the outcome.
void SaveDialogTest::savedFileIsPlacedAndGone()
{
    QFETCH(QString, outcome);
    QTemporaryDir waiting;
    const QString source = waiting.filePath(u"descarga-1.part"_s);
    const QByteArray bytes = QByteArray(3 << 20, 'z') + "fin";
    QFile written(source);
    QVERIFY(written.open(QIODevice::WriteOnly));
    QCOMPARE(written.write(bytes), bytes.size());
    written.close();
    QTemporaryDir folder;
    // 8 << 10 KiB is 8 MiB, enough for the file of 3 MiB and 3 bytes. The mount is tried for each
    // row, but only "other volume" skips without it.
    TinyFolder otherVolume(8 << 10);
    if (outcome == u"other volume"_s && !otherVolume.mounted())
        QSKIP("a file system of its own needs the right to mount one");
    const QString target = (outcome == u"other volume"_s ? otherVolume.path() : folder.path()) + u"/copia.bin"_s;
    // For "write fails" this file plays the folder in the chosen path; its bytes must survive the
    // failure.
    if (outcome == u"replaces a file"_s || outcome == u"write fails"_s) {
        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        QVERIFY(existing.write("antes") > 0);
    }

    SaveDialogUser user;
    QCoro::Task<bool> save = saveFileWithDialog(u"copia.bin"_s, source);
    QVERIFY(user.dialog());
    QCOMPARE(SaveDialogUser::suggestedName(user.dialog()), u"copia.bin"_s);
    if (outcome == u"cancelled"_s) {
        QVERIFY(user.cancel());
        QVERIFY(!testing::await(std::move(save)));
        QVERIFY(QDir(folder.path()).isEmpty());
    } else if (outcome == u"write fails"_s) {
        // A file where a folder should be.
        QVERIFY(user.choose(target + u"/dentro.bin"_s));
        try {
            testing::await(std::move(save));
            QFAIL("a file inside a file was written");
        } catch (const FileWriteError &error) {
            QVERIFY(!error.description.isEmpty());
        }
        QCOMPARE(readFile(target), QByteArray("antes"));
    } else {
        QVERIFY(user.choose(target));
        QVERIFY(testing::await(std::move(save)));
        QCOMPARE(readFile(target), bytes);
        const QString where = QFileInfo(target).absolutePath();
        // A leftover of a copy made beside the target would appear here, even a hidden one.
        QCOMPARE(QDir(where).entryList(QDir::Files | QDir::Hidden), QStringList{u"copia.bin"_s});
    }
    QVERIFY(!QFile::exists(source));
}

// With Qt Widgets in use, QTEST_MAIN creates the QApplication that a QFileDialog needs.
QTEST_MAIN(SaveDialogTest)
#include "save_dialog_test.moc"
