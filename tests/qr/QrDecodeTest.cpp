// Every symbol must decode, with a real decoder (zbarimg from zbar-tools), to the UTF-8 input.
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link/qr/CQrEncoder.h"

namespace {

using qn::CQrEncoder;

// 3 pixels per module and the standard 4-module quiet zone.
QImage Render(const CQrEncoder& qr)
{
    constexpr int kScale = 3;
    constexpr int kQuiet = 4;
    const int n = qr.ModuleCount();
    const int side = (n + 2 * kQuiet) * kScale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < side; ++y) {
        uchar* line = image.scanLine(y);
        const int r = y / kScale - kQuiet;
        for (int x = 0; x < side; ++x)
            if (qr.IsDark(r, x / kScale - kQuiet))
                line[x] = 0;
    }
    return image;
}

// Decodes the files in one zbarimg run and returns the symbols' bytes one after the other, in
// file order. -Sbinary keeps zbar from guessing a character set for byte-mode data (without it
// a short UTF-8 text such as "é" comes back converted as if it were Big5).
std::string DecodeFiles(const QStringList& files)
{
    QProcess zbar;
    zbar.start("zbarimg", QStringList{"--nodbus", "--quiet", "--raw", "-Sbinary"} + files);
    if (!zbar.waitForStarted())
        return "<zbarimg (zbar-tools) could not be started>";
    if (!zbar.waitForFinished(300000))
        return "<zbarimg did not finish>";
    return zbar.readAllStandardOutput().toStdString();
}

// Encodes every text, decodes them in batches and names each text that did not come back.
void ExpectAllDecode(const std::vector<std::string>& texts)
{
    constexpr std::size_t kBatch = 25;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto qr = std::make_unique<CQrEncoder>();
    for (std::size_t first = 0; first < texts.size(); first += kBatch) {
        const std::size_t last = std::min(texts.size(), first + kBatch);
        QStringList files;
        std::string expected;
        for (std::size_t k = first; k < last; ++k) {
            ASSERT_TRUE(qr->Encode(texts[k])) << texts[k].size() << " bytes";
            const QString file = dir.filePath(QString("qr%1.png").arg(k));
            ASSERT_TRUE(Render(*qr).save(file, "PNG"));
            files << file;
            expected += texts[k];
        }
        if (DecodeFiles(files) == expected)
            continue;
        for (std::size_t k = first; k < last; ++k)
            EXPECT_EQ(DecodeFiles({files[static_cast<int>(k - first)]}), texts[k])
                << "text #" << k << " of " << texts[k].size() << " bytes";
    }
}

std::string Repeat(const std::string& unit, std::size_t bytes)
{
    std::string s;
    while (s.size() + unit.size() <= bytes)
        s += unit;
    return s;
}

// The unit repeated, then ASCII up to exactly `bytes` bytes.
std::string Exactly(const std::string& unit, std::size_t bytes)
{
    std::string s = Repeat(unit, bytes);
    return s + std::string(bytes - s.size(), 'z');
}

// Random valid UTF-8 of exactly `bytes` bytes from ASCII, Latin, CJK and emoji characters.
std::string RandomText(std::mt19937& rng, std::size_t bytes)
{
    static const char* const kPieces[] = {"é", "ß", "ж", "中", "文", "字", "。", "😀", "𠀋"};
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> ascii(0x20, 0x7E);
    std::uniform_int_distribution<int> piece(0, std::size(kPieces) - 1);
    std::string s;
    while (s.size() < bytes) {
        const std::string p = pick(rng) < 70 ? std::string(1, static_cast<char>(ascii(rng))) : kPieces[piece(rng)];
        s += s.size() + p.size() <= bytes ? p : std::string(1, 'x');
    }
    return s;
}

TEST(QrDecode, TableOfTexts)
{
    const std::vector<std::string> texts = {
        "",
        "a",
        "14 bytes text.",                  // last length of version 1
        "15 bytes text..",                 // first of version 2
        std::string(80, 'W'),              // version 5
        Repeat("0123456789", 180),         // last length with an 8-bit count (version 9)
        Repeat("0123456789", 180) + "!",   // first with a 16-bit count (version 10)
        Repeat("abcdefghij", 1059),        // last of versions 10-26
        Repeat("abcdefghij", 1059) + "k",  // first of versions 27-40
        "http://192.168.1.20:8133/m/index.html?rid=4f1c2e9a07b3d8e6c5a1",
        "https://share.example.com/letter/2026/12/12/8f14e45fceea167a5a36dedd4bea2543.png",
        "你好，世界！用手机写一封信，贴到正在输入的地方。",
        "Grüße, 世界 😀 ¼ Ω",
        Exactly("https://x.example/", CQrEncoder::kMaxTextBytes),  // the largest text: version 40
        Exactly("中文", CQrEncoder::kMaxTextBytes),
    };
    ExpectAllDecode(texts);
}

TEST(QrDecode, RandomTextsFromFixedSeed)
{
    std::mt19937 rng(20261212);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::size_t> small(0, 120);
    std::uniform_int_distribution<std::size_t> any(0, CQrEncoder::kMaxTextBytes);
    std::vector<std::string> texts;
    for (int k = 0; k < 300; ++k)
        texts.push_back(RandomText(rng, kind(rng) < 6 ? small(rng) : any(rng)));
    ExpectAllDecode(texts);
}

} // namespace
