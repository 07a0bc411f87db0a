/*
 * Breaks attributed UTF-8 text into paragraphs at newlines, lays each out with a QTextLayout and
 * answers drawing, hit tests and range rectangles from those layouts. The layout work happens on
 * construction: split() builds the paragraphs, layoutAll() places their lines and sets the used
 * size, and the later calls only read them. Callers count bytes of the whole text while Qt counts
 * UTF-16 units of one paragraph, so indexes cross through a paragraph's byteStart and its two
 * maps. The text is held by reference and must outlive the engine.
 */
#include "Platform/Kit/Internal/TextEngine.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Internal/QtBridge.h"

namespace kit {

namespace {

constexpr qreal kUnbounded = 1.0e6;

// UTF-8 text of one paragraph as UTF-16, with the index maps both ways.
struct Utf16Text {
  QString text;
  // Each byte of a character maps to the unit where that character starts: the three bytes of "éa"
  // give 0, 0, 1 and then 2 for the end.
  std::vector<int> byteToUnit;          // size bytes + 1
  // A surrogate pair's two units both map to the character's first byte: "éa" gives 0, 2, 3, a
  // lone four-byte character 0, 0, 4.
  std::vector<std::size_t> unitToByte;  // size units + 1
};

Utf16Text toUtf16(const std::string& s, std::size_t begin, std::size_t end) {
  Utf16Text out;
  out.byteToUnit.assign(end - begin + 1, 0);
  std::size_t i = begin;
  while (i < end) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 1;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool valid = !(n == 1 && c >= 0x80) && i + n <= end;
    for (std::size_t k = 1; valid && k < n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only one byte is consumed on failure, so decoding picks up again at the very next byte and
    // the text after a broken sequence survives.
    if (!valid) {
      n = 1;
      cp = 0xFFFD;
    }
    const int unit = int(out.text.size());
    for (std::size_t k = 0; k < n; ++k) out.byteToUnit[i - begin + k] = unit;
    if (cp >= 0x10000) {
      out.text.append(QChar(QChar::highSurrogate(cp)));
      out.text.append(QChar(QChar::lowSurrogate(cp)));
      out.unitToByte.push_back(i - begin);
      out.unitToByte.push_back(i - begin);
    } else {
      out.text.append(QChar(char16_t(cp)));
      out.unitToByte.push_back(i - begin);
    }
    i += n;
  }
  out.byteToUnit[end - begin] = int(out.text.size());
  out.unitToByte.push_back(end - begin);
  return out;
}

QTextOption::WrapMode wrapMode(const ParagraphStyle& style, bool bounded) {
  if (!bounded) return QTextOption::NoWrap;
  switch (style.lineBreakMode) {
    case LineBreakMode::byWordWrapping:
      return QTextOption::WrapAtWordBoundaryOrAnywhere;
    case LineBreakMode::byCharWrapping:
      return QTextOption::WrapAnywhere;
    default:
      return QTextOption::NoWrap;
  }
}

Qt::Alignment alignment(TextAlignment a) {
  switch (a) {
    case TextAlignment::right:
      return Qt::AlignRight;
    case TextAlignment::center:
      return Qt::AlignHCenter;
    case TextAlignment::justified:
      return Qt::AlignJustify;
    default:
      return Qt::AlignLeft;
  }
}

// Needs attributes that went through resolved(), since it has no fallback font of its own. Each
// underline style other than none gives the same plain underline.
QTextCharFormat charFormat(const TextAttributes& a) {
  QTextCharFormat f;
  f.setFont(qtFont(*a.font), QTextCharFormat::FontPropertiesAll);
  f.setForeground(toQColor(a.foregroundColor.value_or(Color::blackColor())));
  if (a.backgroundColor) f.setBackground(toQColor(*a.backgroundColor));
  f.setFontUnderline(a.underlineStyle.value_or(UnderlineStyle::none) != UnderlineStyle::none);
  return f;
}

}  // namespace

struct TextEngine::Impl {
  struct Paragraph {
    std::size_t byteStart = 0;
    Utf16Text utf16;
    ParagraphStyle style;
    TextAttributes first;  // attributes at the paragraph's start, with the defaults filled in
    QList<QTextLayout::FormatRange> formats;
    std::unique_ptr<QTextLayout> layout;
    qreal top = 0;
  };

  const AttributedString& text;
  Options options;
  std::vector<Paragraph> paragraphs;
  Size used;

  Impl(const AttributedString& t, const Options& o) : text(t), options(o) {
    if (!options.defaults.font) options.defaults.font = Font::systemFontOfSize(12);
    if (!options.defaults.foregroundColor) options.defaults.foregroundColor = Color::blackColor();
    split();
    const bool bounded = options.width > 0;
    qreal widest =
        layoutAll(bounded ? options.width - 2 * options.lineFragmentPadding : kUnbounded, bounded);
    if (!bounded) {
      const bool aligned = std::any_of(paragraphs.begin(), paragraphs.end(), [](const auto& p) {
        return alignment(p.style.alignment) != Qt::AlignLeft;
      });
      if (aligned) layoutAll(widest, false);
    }
  }

  // Precedence rises from the defaults through the run's own attributes to the link attributes, so
  // a link's colours win over the run's.
  TextAttributes resolved(TextAttributes a) const {
    TextAttributes r = options.defaults;
    if (options.linkAttributes && a.link) a.merge(*options.linkAttributes);
    r.merge(a);
    return r;
  }

  // Cuts the text at each newline, which belongs to no paragraph: "ab\ncd" gives paragraphs
  // starting at bytes 0 and 3, and a trailing newline leaves an empty last one. Such a paragraph
  // has no formats and takes its font and style from first.
  void split() {
    const std::string& s = text.string();
    std::size_t start = 0;
    for (;;) {
      const std::size_t nl = s.find('\n', start);
      const std::size_t end = nl == std::string::npos ? s.size() : nl;
      Paragraph p;
      p.byteStart = start;
      p.utf16 = toUtf16(s, start, end);
      p.first = resolved(text.attributesAt(start));
      p.style = p.first.paragraphStyle.value_or(ParagraphStyle{});
      for (const AttributedString::Run& run : text.runs()) {
        // The run is cut to this paragraph: in "ab\ncdef" a run over bytes 2 to 6 gives the second
        // paragraph units 0 to 3 and the first none.
        const std::size_t b0 = std::max(run.range.location, start);
        const std::size_t b1 = std::min(run.range.end(), end);
        if (b1 <= b0) continue;
        QTextLayout::FormatRange fr;
        fr.start = p.utf16.byteToUnit[b0 - start];
        fr.length = p.utf16.byteToUnit[b1 - start] - fr.start;
        fr.format = charFormat(resolved(run.attributes));
        p.formats.append(fr);
      }
      paragraphs.push_back(std::move(p));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    if (s.empty()) paragraphs.clear();
  }

  // Lays every paragraph out at that line width; returns the widest line's natural width.
  qreal layoutAll(qreal lineWidth, bool bounded) {
    qreal y = 0, widest = 0, lastSpacing = 0;
    for (Paragraph& p : paragraphs) {
      QString shown = p.utf16.text;
      const QFont& font = qtFont(*p.first.font);
      if (bounded && !p.style.wraps() && p.style.lineBreakMode != LineBreakMode::byClipping) {
        QFontMetricsF m(font, &referenceDevice());
        const Qt::TextElideMode mode =
            p.style.lineBreakMode == LineBreakMode::byTruncatingHead     ? Qt::ElideLeft
            : p.style.lineBreakMode == LineBreakMode::byTruncatingMiddle ? Qt::ElideMiddle
                                                                         : Qt::ElideRight;
        // Measured with the paragraph's formats, as the metrics know only its first font; text
        // that fits stays whole.
        if (naturalWidth(p, shown) > lineWidth) shown = m.elidedText(shown, mode, lineWidth);
      }
      p.layout = std::make_unique<QTextLayout>(shown, font, &referenceDevice());
      p.layout->setFormats(elidedFormats(p, shown));
      QTextOption option;
      option.setWrapMode(wrapMode(p.style, bounded));
      option.setAlignment(alignment(p.style.alignment));
      option.setUseDesignMetrics(true);
      p.layout->setTextOption(option);
      p.top = y;
      qreal ly = 0;
      p.layout->beginLayout();
      for (QTextLine line = p.layout->createLine(); line.isValid(); line = p.layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(options.lineFragmentPadding, ly));
        ly += line.height() + p.style.lineSpacing;
        widest = std::max(widest, line.naturalTextWidth());
      }
      p.layout->endLayout();
      lastSpacing = p.style.lineSpacing;
      y += ly;
    }
    // Each line, the last too, added its spacing, so the final one comes off: two one-line
    // paragraphs 15 high with a spacing of 4 reach y = 38 and give 34.
    const qreal height = paragraphs.empty() ? 0 : y - lastSpacing;
    used = Size{paragraphs.empty() ? 0 : widest + 2 * options.lineFragmentPadding, height};
    return widest;
  }

  qreal naturalWidth(const Paragraph& p, const QString& shown) const {
    QTextLayout probe(shown, qtFont(*p.first.font), &referenceDevice());
    probe.setFormats(p.formats);
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLineWidth(kUnbounded);
    probe.endLayout();
    return line.naturalTextWidth();
  }

  // An elided line is drawn in the format of its first run: the truncated texts of this system
  // (titles, labels) are of one style.
  QList<QTextLayout::FormatRange> elidedFormats(const Paragraph& p, const QString& shown) const {
    if (shown == p.utf16.text) return p.formats;
    QList<QTextLayout::FormatRange> out;
    if (!p.formats.isEmpty()) {
      QTextLayout::FormatRange all = p.formats.first();
      all.start = 0;
      all.length = int(shown.size());
      out.append(all);
    }
    return out;
  }

  // Built at each draw instead of being stored in the layout. Only a background is set, so the
  // text keeps its colours, and a newline inside the selection gets no highlight.
  QList<QTextLayout::FormatRange> selectionFormats(const Paragraph& p) const {
    QList<QTextLayout::FormatRange> out;
    if (!options.selection || options.selection->length == 0) return out;
    const std::size_t end = p.byteStart + p.utf16.byteToUnit.size() - 1;
    const std::size_t b0 = std::max(options.selection->location, p.byteStart);
    const std::size_t b1 = std::min(options.selection->end(), end);
    if (b1 <= b0) return out;
    QTextLayout::FormatRange fr;
    fr.start = p.utf16.byteToUnit[b0 - p.byteStart];
    fr.length = p.utf16.byteToUnit[b1 - p.byteStart] - fr.start;
    fr.format.setBackground(toQColor(Color::selectedTextBackground()));
    out.append(fr);
    return out;
  }

  std::size_t byteAt(const Paragraph& p, int unit) const {
    unit = std::clamp(unit, 0, int(p.utf16.unitToByte.size()) - 1);
    return p.byteStart + p.utf16.unitToByte[std::size_t(unit)];
  }
};

TextEngine::TextEngine(const AttributedString& text, const Options& options)
    : impl_(std::make_unique<Impl>(text, options)) {}

TextEngine::~TextEngine() = default;

Size TextEngine::usedSize() const {
  return impl_->used;
}

void TextEngine::draw(GraphicsContext& context, const Rect& rect) const {
  QPainter& painter = painterOf(context);
  painter.save();
  painter.translate(rect.x(), rect.maxY());
  painter.scale(1, -1);
  for (const Impl::Paragraph& p : impl_->paragraphs)
    p.layout->draw(&painter, QPointF(0, p.top), impl_->selectionFormats(p));
  painter.restore();
}

std::optional<std::size_t> TextEngine::characterIndexAt(Point pt) const {
  for (const Impl::Paragraph& p : impl_->paragraphs) {
    for (int i = 0; i < p.layout->lineCount(); ++i) {
      const QTextLine line = p.layout->lineAt(i);
      const qreal top = p.top + line.y();
      // The spacing below a line counts as part of it, so a point between two lines still finds
      // the upper one.
      if (pt.y < top || pt.y >= top + line.height() + p.style.lineSpacing) continue;
      if (pt.x < line.x() + line.cursorToX(line.textStart()) ||
          pt.x >= line.x() + line.cursorToX(line.textStart() + line.textLength()))
        return std::nullopt;
      const int unit = line.xToCursor(pt.x - line.x(), QTextLine::CursorOnCharacter);
      // The cap keeps the result on an existing byte; length() - 1 can't wrap, as empty text has
      // no paragraphs and never gets here.
      return std::min(impl_->byteAt(p, unit), impl_->text.length() - 1);
    }
  }
  return std::nullopt;
}

std::size_t TextEngine::caretIndexAt(Point pt) const {
  std::size_t best = 0;
  for (const Impl::Paragraph& p : impl_->paragraphs) {
    for (int i = 0; i < p.layout->lineCount(); ++i) {
      const QTextLine line = p.layout->lineAt(i);
      // The first line starting below the point ends the search, so the line above it wins; above
      // the first line the answer is 0, and below the last line it comes from that line.
      if (pt.y < p.top + line.y()) return best;
      best = impl_->byteAt(p, line.xToCursor(pt.x - line.x(), QTextLine::CursorBetweenCharacters));
    }
  }
  return best;
}

std::vector<Rect> TextEngine::rectsForRange(Range range) const {
  std::vector<Rect> out;
  for (const Impl::Paragraph& p : impl_->paragraphs) {
    const std::size_t bytes = p.utf16.byteToUnit.size() - 1;
    const std::size_t b0 = std::max(range.location, p.byteStart);
    const std::size_t b1 = std::min(range.end(), p.byteStart + bytes);
    if (b1 <= b0) continue;
    const int u0 = p.utf16.byteToUnit[b0 - p.byteStart], u1 = p.utf16.byteToUnit[b1 - p.byteStart];
    for (int i = 0; i < p.layout->lineCount(); ++i) {
      const QTextLine line = p.layout->lineAt(i);
      // Cuts the range to the units of this line; a range touching no character here, such as a
      // lone newline, adds no rectangle.
      const int s = std::max(u0, line.textStart());
      const int e = std::min(u1, line.textStart() + line.textLength());
      if (e <= s) continue;
      // In right-to-left text the range's end lies left of its start, hence the smaller x and the
      // absolute width.
      const qreal x0 = line.x() + line.cursorToX(s), x1 = line.x() + line.cursorToX(e);
      out.push_back(Rect(std::min(x0, x1), p.top + line.y(), std::abs(x1 - x0), line.height()));
    }
  }
  return out;
}

}  // namespace kit
