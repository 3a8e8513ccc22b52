#pragma once

#include "app/viewers/audio/audio_playback.h"
#include "app/viewers/common/viewer_screen.h"

#include <memory>

class SftpAudioSource;

// Plays one remote sound file streamed from the server while it plays: the service opens a streaming source on
// the file, the loopback range server hands it to the player by byte ranges, and the view shows a seek bar with
// the position and the length and one play/pause button. Playback starts only when the user asks. Closing the
// screen releases the player, then the source, whose remote file is closed without waiting.
class AudioPlayerScreen : public ViewerScreen
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the browser for a file")
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double seekMaximum READ seekMaximum NOTIFY progressChanged)
    Q_PROPERTY(double seekValue READ seekValue NOTIFY progressChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY progressChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY progressChanged)

public:
    AudioPlayerScreen(std::shared_ptr<SftpBrowserService> service, QString path, QString name,
                      QObject *parent = nullptr);
    ~AudioPlayerScreen() override;

    bool playing() const { return _player.playing(); }
    // The bar's range in milliseconds: the track's length once known and above 0, else 1.
    double seekMaximum() const;
    // The position in milliseconds, kept within the bar.
    double seekValue() const;
    QString positionText() const { return _fmt(_player.position()); }
    QString durationText() const { return _fmt(_player.duration()); }

    Q_INVOKABLE void togglePlayback();
    // Seeks to the bar's value, rounded to the nearest millisecond.
    Q_INVOKABLE void seek(double value);
    // Seeks by that many milliseconds from where playback is, within the track.
    Q_INVOKABLE void skip(qint64 milliseconds);

signals:
    void playingChanged();
    void progressChanged();

private:
    friend class AudioPlayerTest;

    QCoro::Task<void> _load();
    static QCoro::Task<bool> openAndPrepare(QPointer<AudioPlayerScreen> self, std::shared_ptr<SftpBrowserService> service,
                                            QString path);
    static QString _describeError(const std::exception_ptr &failure);
    // Minutes and seconds, two digits each; the minutes modulo 60, since no hours are shown.
    static QString _fmt(qint64 milliseconds);
    void releaseSource();

    AudioPlayback _player;
    std::shared_ptr<SftpAudioSource> _source;
};
