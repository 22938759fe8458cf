/*
 * Encodes stereo float blocks to an MP3 file through the LAME functions held in lame_. The
 * constructor configures LAME, opens the file, writes the tag and remembers where the audio
 * begins. encode() then appends whatever LAME hands back, and finish() drains LAME and returns to
 * that remembered position to fill in the information frame. finish() has to be the last call, as
 * it leaves the file position inside the audio.
 */
#include "library/export/mp3_encoder.h"

#include "diagnostics/capture_error.h"
#include "diagnostics/platform_error.h"
#include "library/export/id3v2_tag.h"
#include "platform/files/sync_to_disk.h"

namespace kiv {

namespace {

constexpr int bitRate = 320;
constexpr int jointStereo = 1;
constexpr int constantBitRate = 0;
constexpr int encoderQuality = 2;
constexpr std::size_t tagCapacity = 65'536;
constexpr std::size_t lameTagCapacity = 2'880;
constexpr std::size_t flushCapacity = 7'200;

CaptureError encoderError(const QString& detail) { return CaptureError("MP3 encoder", std::nullopt, detail); }

PlatformError fileError(const QFile& file) {
    return PlatformError(PlatformError::fileDomain, file.error(), file.errorString());
}

}  // namespace

MP3Encoder::MP3Encoder(const QString& path, const QString& title, std::optional<std::int64_t> bpm,
                       std::optional<QString> keyText, double sampleRate, const LameLibrary* lame)
    : output_(path) {
    if (!lame) throw encoderError("LAME couldn't be loaded");
    lame_ = *lame;
    gfp_ = lame_.initialize();
    if (!gfp_) throw encoderError("lame_init");
    // context_ owns the handle from here on, and gfp_ is a plain copy for the calls below.
    context_.gfp = gfp_;
    context_.close = lame_.close;

    const int rate = static_cast<int>(sampleRate);
    // Input and output rates are equal, so LAME does not resample, and callers must deliver frames
    // at this rate.
    lame_.setInSampleRate(gfp_, rate);
    lame_.setOutSampleRate(gfp_, rate);
    lame_.setChannels(gfp_, 2);
    lame_.setVBR(gfp_, constantBitRate);
    lame_.setBitRate(gfp_, bitRate);
    lame_.setMode(gfp_, jointStereo);
    lame_.setQuality(gfp_, encoderQuality);
    lame_.setVBRTag(gfp_, 1);
    // LAME's own tag output is off because writeTag places the tag; otherwise the file could get
    // it twice.
    lame_.setAutomaticID3(gfp_, 0);
    lame_.id3Init(gfp_);
    lame_.id3V24Only(gfp_);
    const QByteArray titleText = title.toUtf8();
    lame_.id3Title(gfp_, titleText.constData());
    // A tempo of 0 or below is no reading; players would show it as one.
    const QString tempo = bpm && *bpm > 0 ? QString::number(*bpm) : QString();
    if (!tempo.isEmpty()) lame_.id3Field(gfp_, ("TBPM=" + tempo).toUtf8().constData());
    const QString key = keyText.value_or(QString());
    if (!key.isEmpty()) lame_.id3Field(gfp_, ("TKEY=" + key).toUtf8().constData());
    if (lame_.initParams(gfp_) < 0) throw encoderError("lame_init_params");  // the context closes on the way out

    // Opening empties the file, so it waits until LAME has accepted the settings.
    if (!output_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) throw fileError(output_);
    writeTag(title, tempo, key);
    // This stays 0 when no tag was written.
    audioStart_ = static_cast<std::uint64_t>(output_.pos());
}

void MP3Encoder::writeTag(const QString& title, const QString& tempo, const QString& keyText) {
    if (!lame_.writesUtf8Id3v24) {
        const QByteArray tag = id3v24Tag(title, tempo, keyText);
        append(reinterpret_cast<const unsigned char*>(tag.constData()), tag.size());
        return;
    }
    std::vector<unsigned char> tag(tagCapacity, 0);
    const std::size_t n = lame_.id3v2Tag(gfp_, tag.data(), tag.size());
    // A size above the capacity means LAME needed more room and copied nothing, so the buffer is
    // not written then.
    if (n >= 1 && n <= tagCapacity) append(tag.data(), static_cast<std::int64_t>(n));
}

void MP3Encoder::append(const unsigned char* bytes, std::int64_t count) {
    if (count <= 0) return;
    if (output_.write(reinterpret_cast<const char*>(bytes), count) != count) throw fileError(output_);
}

void MP3Encoder::encode(const float* left, const float* right, std::int64_t frames) {
    if (frames <= 0) return;
    // LAME's worst case is 1.25 bytes per frame plus 7,200. A block of 16,384 frames needs 16,384
    // + 4,096 + 7,200 = 27,680 bytes. The buffer grows when needed and is reused for later blocks.
    const std::size_t needed = static_cast<std::size_t>(frames + frames / 4) + flushCapacity;
    if (buffer_.size() < needed) buffer_.assign(needed, 0);
    const int r = lame_.encode(gfp_, left, right, static_cast<int>(frames), buffer_.data(),
                               static_cast<int>(buffer_.size()));
    if (r < 0) throw encoderError("lame_encode_buffer_ieee_float " + QString::number(r));
    // r is the number of bytes produced. 0 is normal while LAME is still collecting input, and
    // append ignores it.
    append(buffer_.data(), r);
}

void MP3Encoder::finish() {
    // The buffer is still empty if encode() was never given any frames.
    if (buffer_.size() < flushCapacity) buffer_.assign(flushCapacity, 0);
    const int r = lame_.flush(gfp_, buffer_.data(), static_cast<int>(buffer_.size()));
    if (r < 0) throw encoderError("lame_encode_flush " + QString::number(r));
    append(buffer_.data(), r);

    std::vector<unsigned char> frame(lameTagCapacity, 0);
    // Fetched after the flush, because the frame describes the whole stream, including the last
    // frames.
    const std::size_t m = lame_.lameTag(gfp_, frame.data(), frame.size());
    if (m > 0 && m <= lameTagCapacity) {
        if (!output_.seek(static_cast<qint64>(audioStart_))) throw fileError(output_);
        append(frame.data(), static_cast<std::int64_t>(m));
    }
    syncToDisk(output_);
}

}  // namespace kiv
