// The height bound: characters as wide as they may be, wrapped lines half empty, foreign characters from taller
// fonts.
#include "help_height_bound.hpp"

#include <cmath>

namespace velmar {

// Keeps the font's metrics in a shared pointer, so every copy of the result can still ask Foreign
// whether the font has a character; the line height rounds up ascent plus descent plus any
// positive leading.
TextMetrics MeasureFont(const QFont& font, bool shifted) {
    auto shared = std::make_shared<const QFontMetricsF>(font);
    const QFontMetricsF& metrics = *shared;
    TextMetrics bound;
    bound.font = std::move(shared);
    bound.lineHeight = std::ceil(metrics.ascent() + metrics.descent() + std::max(metrics.leading(), 0.0));
    if (shifted) {
        bound.lineHeight *= 2; // superscript or subscript: the line grows by part of it
    }
    bound.advance = std::max(metrics.maxWidth(), 3.0 * bound.lineHeight);
    return bound;
}

// Each character costs a full advance; a line separator starts a new segment, a tab adds a segment
// more, and a surrogate pair counts once.
void BlockBound::AddText(const QString& text, const TextMetrics& metrics) {
    lineHeight = std::max(lineHeight, metrics.lineHeight);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QChar::LineSeparator) {
            lines.Break();
        } else if (c == u'\t') {
            lines.Tab();
        } else if (c.isLowSurrogate()) {
            continue; // counted with its high surrogate
        } else {
            char32_t code = c.unicode();
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(c, text[i + 1]);
            }
            if (metrics.Foreign(code)) {
                lines.Add(kForeignFactor * metrics.advance);
                // One foreign character raises the line height of the whole block, not just its
                // own line.
                lineHeight = std::max(lineHeight, kForeignFactor * metrics.lineHeight);
            } else {
                lines.Add(metrics.advance);
            }
        }
    }
}

// Each text between '\n's is bounded as its own block, and heights add up in order.
void CutPlainTextToHeight(QString& text, const QFont& font, double width) {
    const TextMetrics metrics = MeasureFont(font, false);
    double height = 0;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        end = end < 0 ? text.size() : end;
        LineBound lines;
        double lineHeight = metrics.lineHeight;
        for (qsizetype i = start; i < end; ++i) {
            const QChar c = text[i];
            if (c == u'\t') {
                lines.Tab();
            } else if (!c.isLowSurrogate()) {
                const char32_t code = c.isHighSurrogate() && i + 1 < end && text[i + 1].isLowSurrogate()
                                          ? QChar::surrogateToUcs4(c, text[i + 1])
                                          : c.unicode();
                const bool foreign = metrics.Foreign(code);
                lines.Add(foreign ? kForeignFactor * metrics.advance : metrics.advance);
                // Once a foreign character appears, the taller line height holds for the rest of
                // the segment.
                lineHeight = foreign ? kForeignFactor * metrics.lineHeight : lineHeight;
            }
        }
        // Say 100 characters of advance 45 at width 600: widest 4500 exceeds 600, so 1 + min(15,
        // 100) = 16 lines.
        height += lines.Lines(width) * lineHeight;
        if (height > kMaxDocumentHeight) {
            // The kept text ends with the previous '\n', so the note stands on a line of its own.
            text.truncate(start);
            text += QString::fromUtf8(kDocumentCut.data(), static_cast<qsizetype>(kDocumentCut.size()));
            break;
        }
        start = end + 1;
    }
}

} // namespace velmar
