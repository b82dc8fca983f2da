#pragma once

#include <QString>

// Text that other players or a server wrote (a name, an invite's title, a
// server's message, a chat message), made fit to show and to quote in the
// log. Control characters go (they can clear a terminal or forge what
// follows), and so do the bidirectional embeddings, overrides and isolates
// (U+202E shows the rest of a line reversed), unpaired surrogates and the
// characters that show nothing at all (a name of only U+200B would read as
// no name). Joiners, variation selectors and tag characters stay where they
// are part of what a reader sees: an emoji sequence, a flag, a script that
// is written with joiners. A text past its bound ends in "…", cut between
// whole characters as a reader sees them (never inside a flag, an emoji
// sequence or a letter with its marks).
namespace PeerText {

// A name or a title: one line.
inline constexpr qsizetype kLineChars = 200;
// A notice's body.
inline constexpr qsizetype kTextChars = 400;

// One line: a line break, a tab or any other blank becomes a blank; runs of
// blanks become one; blanks at either end go; the direction marks go too (a
// name is shown in a direction of its own). At most maxChars UTF-16 units,
// "…" included. Empty when nothing visible was left.
QString line(const QString &text, qsizetype maxChars = kLineChars);
// As line(), but line breaks are kept (as "\n").
QString text(const QString &text, qsizetype maxChars = kTextChars);
// A chat message as its bubble shows it: lines (as "\n"), blanks and tabs
// as written, and the direction marks that right-to-left writing needs;
// without the rest of what line() takes out. Empty when nothing of it is
// visible (only blanks, direction marks, zero-width or other invisible
// characters): a bubble then says so rather than stand empty. Not bounded:
// the messenger bounds its messages.
QString message(const QString &text);
// Whether the text shows anything: what line() keeps of it is not empty.
bool hasVisible(const QString &text);

// Whether the character is one that line() and text() take out or turn
// into a blank: C0 and C1 controls, DEL, the line and paragraph separators,
// and the bidirectional embeddings, overrides and isolates.
bool isHidden(char32_t c);

} // namespace PeerText
