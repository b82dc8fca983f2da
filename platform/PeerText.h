#pragma once

#include <QString>

// Text that other players or a server wrote (a name, an invite's title, a
// server's message), made fit to show outside the launcher's own views (the
// desktop's notices) and to quote in the log. Control characters go (they
// can clear a terminal or forge what follows), and so do the bidirectional
// embeddings, overrides and isolates (U+202E shows the rest of a line
// reversed) and unpaired surrogates; a text past its bound ends in "…".
namespace PeerText {

// A name or a title: one line.
inline constexpr qsizetype kLineChars = 200;
// A notice's body.
inline constexpr qsizetype kTextChars = 400;

// One line: a line break or tab becomes a blank; blanks at either end go.
// At most maxChars UTF-16 units, "…" included.
QString line(const QString &text, qsizetype maxChars = kLineChars);
// As line(), but line breaks are kept (as "\n").
QString text(const QString &text, qsizetype maxChars = kTextChars);

// Whether the character is one that line() and text() take out or turn
// into a blank: C0 and C1 controls, DEL, the line and paragraph separators,
// and the bidirectional embeddings, overrides and isolates.
bool isHidden(char32_t c);

} // namespace PeerText
