// bad_bytes [--charset=NAME] [--in=body|subject|words] [MB ...]
//
// Time against size for text bodies full of bytes their charset cannot
// decode. For each charset (UTF-7, ISO-2022-JP, Big5, UTF-8, or the one
// named) and each size (0.4 0.8 1.6 3.2 6.4 12 MB unless given) a
// text/plain message is made in memory whose 8-bit body mixes text of that
// charset with undecodable bytes:
//   UTF-7        ASCII words and base64 runs, one byte in eight 8-bit
//   ISO-2022-JP  ASCII and JIS runs between escapes, one byte in eight 8-bit
//   Big5         random bytes
//   UTF-8        random bytes
// and its text body is read as the save reads it (UTF-8). With --in=subject
// the bytes (line breaks made blanks) are the Subject field's raw text
// instead, with --in=words its encoded words ("=?charset?B?...?=", 45
// bytes each); the Subject is read. Prints one line per text:
// "charset=C in=W mb=M seconds=S s_per_mb=R out_bytes=N". The texts are
// made from a fixed seed: every run converts the same bytes.
#include "platform/cdo/CdoMessage.h"

#include <chrono>
#include <glib.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Random {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    unsigned char Byte() { return static_cast<unsigned char>(Next()); }
    unsigned char High() { return static_cast<unsigned char>(0x80 | Next()); }
};

std::string MakeBody(const std::string& charset, size_t size) {
    Random r;
    std::string body;
    body.reserve(size + 64);
    size_t column = 0;
    auto lineEnd = [&] {
        if (++column >= 76) {
            body += "\r\n";
            column = 0;
        }
    };
    if (charset == "UTF-7") {
        while (body.size() < size) {
            if (r.Next() % 16 == 0) {
                body += "+AOkA6Q-"; // two é in base64
                column += 8;
            } else if (r.Next() % 8 == 0) {
                body.push_back(static_cast<char>(r.High()));
            } else {
                body.push_back(static_cast<char>('a' + r.Next() % 26));
            }
            lineEnd();
        }
    } else if (charset == "ISO-2022-JP") {
        bool jis = false;
        while (body.size() < size) {
            if (r.Next() % 32 == 0) {
                body += jis ? "\x1B(B" : "\x1B$B";
                jis = !jis;
            } else if (r.Next() % 8 == 0) {
                body.push_back(static_cast<char>(r.High()));
            } else if (jis) {
                body.push_back(static_cast<char>(0x30 + r.Next() % 16));
                body.push_back(static_cast<char>(0x21 + r.Next() % 94));
            } else {
                body.push_back(static_cast<char>('a' + r.Next() % 26));
            }
            lineEnd();
        }
    } else {
        while (body.size() < size)
            body.push_back(static_cast<char>(r.Byte()));
    }
    body.resize(size);
    return body;
}

std::string SubjectOf(const std::string& charset, std::string text, const std::string& in) {
    if (in == "subject") {
        for (char& c : text)
            if (c == '\r' || c == '\n')
                c = ' ';
        return text;
    }
    std::string words;
    for (size_t at = 0; at < text.size(); at += 45) {
        const std::string piece = text.substr(at, 45);
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(piece.data()), piece.size());
        words += (at ? "\r\n =?" : "=?") + charset + "?B?" + b64 + "?=";
        g_free(b64);
    }
    return words;
}

size_t ReadText(const std::string& charset, const std::string& text, const std::string& in) {
    const bool body = in == "body";
    auto bytes = std::make_shared<std::string>(
        "From: a@example.org\r\nSubject: " + (body ? std::string("bad bytes") : SubjectOf(charset, text, in)) +
        "\r\nContent-Type: text/plain; charset=" + charset + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
        (body ? text : std::string("body")));
    const char* data = bytes->data();
    const size_t size = bytes->size();
    cdo::Stream stream;
    stream.Open(0, -1);
    stream.Load(cdo::MessageSource::FromBytes(std::move(bytes), data, size));
    cdo::IMessage message;
    message.OpenObject(stream, L"_Stream");
    if (!body)
        return message.Subject().size();
    message.put_AutoGenerateTextBody(1);
    return message.TextBodyUtf8().size();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> charsets = {"UTF-7", "ISO-2022-JP", "Big5", "UTF-8"};
    std::vector<double> sizes;
    std::string in = "body";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, 10, "--charset=") == 0)
            charsets = {arg.substr(10)};
        else if (arg.compare(0, 5, "--in=") == 0)
            in = arg.substr(5);
        else
            sizes.push_back(std::strtod(argv[i], nullptr));
    }
    if (sizes.empty())
        sizes = {0.4, 0.8, 1.6, 3.2, 6.4, 12};
    cdo::InitializeMessageLibrary();
    for (const std::string& charset : charsets) {
        for (double mb : sizes) {
            const std::string body = MakeBody(charset, static_cast<size_t>(mb * 1000 * 1000));
            const auto start = std::chrono::steady_clock::now();
            const size_t out = ReadText(charset, body, in);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("charset=%s in=%s mb=%.1f seconds=%.3f s_per_mb=%.3f out_bytes=%zu\n", charset.c_str(),
                        in.c_str(), mb, seconds, seconds / mb, out);
            std::fflush(stdout);
        }
    }
    return 0;
}
