/*
 * Runs strings through PeerText::line, text and message and compares what comes out, code unit by
 * code unit. The tables follow Qt Test's pairing: a slot whose name ends in _data fills rows, and
 * the slot without that ending runs once per row and fetches the columns by name. The helpers at
 * the top build strings from code points, so that characters which show nothing can still be read
 * in the source. After the tables come checks that hold for whole ranges of input: a cut leaves
 * surrogate pairs whole, the default bounds hold, and cleaning a cleaned string changes nothing.
 */
#include "TestEnvironment.h"

#include "platform/PeerText.h"

namespace {

// The result is one QChar long up to U+FFFF and a surrogate pair above it: u(0x2026) has size 1,
// u(0x1f600) has size 2. The bounds in the tables below are counted in these units, not in
// characters.
QString u(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

QString us(std::initializer_list<char32_t> cs)
{
    QString s;
    for (char32_t c : cs)
        s += u(c);
    return s;
}

// The flag of England: the black flag, the tag letters "gbeng", the cancel
// tag.
QString englandFlag()
{
    // Seven code points, all above U+FFFF, so the flag is 14 units long.
    return us({0x1f3f4, 0xe0067, 0xe0062, 0xe0065, 0xe006e, 0xe0067, 0xe007f});
}

// Man, woman, girl, boy, joined into one family.
QString family()
{
    // Four emoji of two units and three joiners of one: 11 units. The rows that cut near a family
    // rely on this length.
    return us({0x1f468, 0x200d, 0x1f469, 0x200d, 0x1f467, 0x200d, 0x1f466});
}

// Two regional indicators of two units each, 4 units in all. Each of them is a whole surrogate
// pair, so a cut between them splits the flag without splitting a pair.
const QString kGermanFlag = us({0x1f1e9, 0x1f1ea});

} // namespace

// What other players and servers wrote, made fit to show and to quote in
// the log: the rule character by character for names and notices (line,
// text) and for chat messages, and the bound with its cut.
class TestPeerText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleaned_data()
    {
        // The values of a row must follow the order of these columns. A plain literal streamed
        // into a row becomes a QString read as UTF-8, which is why umlauts and emoji can be
        // written directly.
        QTest::addColumn<QString>("in");
        // "line", "text" or "message"
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "Kim"
                               << "line"
                               << "Kim";
        QTest::newRow("umlauts and emoji") << "Jürgen 😀"
                                           << "line"
                                           << "Jürgen 😀";
        // The escape and bell characters go, and the printable rest of each sequence stays.
        // Without its U+001B, "[2J" is ordinary text to a terminal.
        QTest::newRow("terminal sequence") << "Kim\x1b[2J\x1b]0;title\x07!"
                                           << "line"
                                           << "Kim[2J]0;title!";
        // U+009B is the one-character form of ESC and "[", so removing U+001B would not be enough.
        // The literal is split before "c" because c is a hex digit and would otherwise be read as
        // part of the escape \x7f.
        QTest::newRow("C1 control and DEL") << "a" + u(0x9b) + "b\x7f" + "c"
                                            << "line"
                                            << "abc";
        // The NUL is added as a QChar because a C string literal would end there. The backspace
        // goes without taking the "b" before it along.
        QTest::newRow("NUL and backspace") << QString("a") + QChar(0) + "b\bc"
                                           << "line"
                                           << "abc";
        QTest::newRow("line breaks in a line") << "first\r\nsecond\nthird\rfourth"
                                               << "line"
                                               << "first second third fourth";
        // U+0085 lies among the C1 controls, but it is a line break and leaves a blank, whereas
        // U+009B above vanishes without one. Dropping it like the other controls would run "c" and
        // "d" together.
        QTest::newRow("separators in a line")
            << "a" + u(0x2028) + "b" + u(0x2029) + "c" + u(0x85) + "d"
            << "line"
            << "a b c d";
        QTest::newRow("tab") << "a\tb"
                             << "line"
                             << "a b";
        // Blanks and breaks at the ends are trimmed, and a mixed run inside, here blank, tab, line
        // feed and two blanks, shrinks to one blank.
        QTest::newRow("blanks at the ends and in runs") << "  \n Kim \t\n  Lee  \n"
                                                        << "line"
                                                        << "Kim Lee";
        // No-break, em and ideographic spaces are blanks like any other: a
        // name of them alone is no name.
        QTest::newRow("other blanks") << "Kim" + u(0xa0) + u(0x3000) + "Lee" + u(0x2003) << "line"
                                      << "Kim Lee";
        QTest::newRow("only other blanks") << u(0x3000) + u(0x2003) + u(0xa0) << "line"
                                           << "";
        // The Braille pattern blank is a symbol by its category, and shows
        // as a blank all the same; the patterns with dots are letters.
        QTest::newRow("Braille pattern blank in a name") << u(0x2800) + "Kim" + u(0x2800) + "Lee"
                                                         << "line"
                                                         << "Kim Lee";
        QTest::newRow("only Braille pattern blanks") << u(0x2800) + u(0x2800) + u(0x2800) << "line"
                                                     << "";
        // Both lines consist of blanks, so neither is kept, and the line feed between them goes
        // too.
        QTest::newRow("only Braille pattern blanks, text") << u(0x2800) + "\n" + u(0x2800) << "text"
                                                           << "";
        // The direct neighbour of U+2800 and the last pattern of the block: a rule that took the
        // whole block for blanks would fail here.
        QTest::newRow("Braille patterns with dots")
            << u(0x2801) + u(0x28ff) << "line" << u(0x2801) + u(0x28ff);
        // In a text, CR LF becomes one line feed and empty lines are dropped, so the three breaks
        // before "third" come out as one. Compare the message rows further down, which keep empty
        // lines.
        QTest::newRow("lines kept in a text") << "first\r\nsecond\n\n\nthird\x1b"
                                              << "text"
                                              << "first\nsecond\nthird";
        QTest::newRow("separators in a text") << "a" + u(0x2028) + "b"
                                              << "text"
                                              << "a\nb";
        QTest::newRow("only controls") << "\x1b\x07\n" + u(0x202e) << "line"
                                       << "";
        // The halves are kept apart by the "b", so neither finds a partner. They are added as
        // single QChars because they are code units, not characters of their own.
        QTest::newRow("unpaired surrogates")
            << QString("a") + QChar(0xd800) + "b" + QChar(0xdc00) + "c"
            << "line"
            << "abc";

        // The explicit direction formatting reorders what follows it, in a
        // name and in a message alike.
        for (const char *shape : {"line", "message"}) {
            // The letters stay in the order in which they are stored. Only the override goes, so
            // "gpj.exe" is then shown as it really reads. The shape is part of the row name to
            // keep the names of the two passes apart.
            QTest::addRow("right-to-left override, %s", shape)
                << "invoice" + u(0x202e) + "gpj.exe end" << shape << "invoicegpj.exe end";
            // The pop U+202C has to go along with the characters that open an embedding. The last
            // one, U+202D, is never closed and goes as well.
            QTest::addRow("embeddings and pop, %s", shape)
                << u(0x202a) + "a" + u(0x202b) + "b" + u(0x202c) + "c" + u(0x202d) << shape
                << "abc";
            QTest::addRow("isolates, %s", shape)
                << u(0x2066) + "a" + u(0x2067) + "b" + u(0x2068) + "c" + u(0x2069) << shape
                << "abc";
        }
        // A name is shown in a direction of its own, so it needs no marks;
        // right-to-left writing in a message does.
        const QString marks = "a" + u(0x200e) + "b" + u(0x200f) + "c" + u(0x061c) + "d";
        QTest::newRow("direction marks, line") << marks << "line"
                                               << "abcd";
        QTest::newRow("direction marks, text") << marks << "text"
                                               << "abcd";
        // The same input comes back unchanged. This holds because the message also has letters in
        // it; a message made of direction marks alone comes out empty, as a later row shows.
        QTest::newRow("direction marks, message") << marks << "message" << marks;

        // Characters that show nothing: gone from names and messages.
        struct Invisible {
            // Fills the %s in the row names below, so it must differ between entries.
            const char *name;
            char32_t c;
        };
        const Invisible invisible[] = {
            {"word joiner U+2060", 0x2060},
            {"function application U+2061", 0x2061},
            {"invisible times U+2062", 0x2062},
            {"invisible separator U+2063", 0x2063},
            {"invisible plus U+2064", 0x2064},
            {"inhibit swapping U+206A", 0x206a},
            {"activate swapping U+206B", 0x206b},
            {"inhibit Arabic shaping U+206C", 0x206c},
            {"activate Arabic shaping U+206D", 0x206d},
            {"national digit shapes U+206E", 0x206e},
            {"nominal digit shapes U+206F", 0x206f},
            {"byte order mark U+FEFF", 0xfeff},
            {"soft hyphen U+00AD", 0x00ad},
            {"Hangul choseong filler U+115F", 0x115f},
            {"Hangul jungseong filler U+1160", 0x1160},
            {"Hangul filler U+3164", 0x3164},
            {"halfwidth Hangul filler U+FFA0", 0xffa0},
            {"language tag U+E0001", 0xe0001},
            {"tag letter U+E0041", 0xe0041},
            {"cancel tag U+E007F", 0xe007f},
            {"combining grapheme joiner U+034F", 0x034f},
            {"interlinear annotation anchor U+FFF9", 0xfff9},
            {"interlinear annotation separator U+FFFA", 0xfffa},
            {"interlinear annotation terminator U+FFFB", 0xfffb},
        };
        // Each entry gives three rows: between letters of a name, alone, and in a message. In the
        // message the character also stands at the end, where a rule that looks only at what comes
        // next would have nothing to look at.
        for (const Invisible &i : invisible) {
            QTest::addRow("%s inside", i.name) << "Ki" + u(i.c) + "m"
                                               << "line"
                                               << "Kim";
            QTest::addRow("%s alone", i.name) << u(i.c) + u(i.c) << "line"
                                              << "";
            QTest::addRow("%s in a message", i.name) << "Ki" + u(i.c) + "m" + u(i.c) << "message"
                                                     << "Kim";
        }
        // As in the next row, a name loses the zero width space wherever it stands. A message
        // treats it differently, as the row after that shows.
        QTest::newRow("zero width space alone") << u(0x200b) << "line"
                                                << "";
        QTest::newRow("zero width space inside a name") << "Ki" + u(0x200b) + "m"
                                                        << "line"
                                                        << "Kim";
        // A line-break chance between words of scripts written without
        // blanks.
        QTest::newRow("zero width space in a message") << "ab" + u(0x200b) + "cd"
                                                       << "message"
                                                       << "ab" + u(0x200b) + "cd";
        // Tag letters belong to a flag only behind U+1F3F4. After an "a" they go, and the cancel
        // tag goes with them.
        QTest::newRow("tags without the black flag")
            << "a" + us({0xe0067, 0xe0062, 0xe007f}) << "line"
            << "a";
        // Without U+E007F at its end the sequence is no flag, so its tag letters go. The black
        // flag is a visible emoji of its own and stays.
        QTest::newRow("black flag without its cancel tag") << us({0x1f3f4, 0xe0067, 0xe0062}) + "!"
                                                           << "line" << u(0x1f3f4) + "!";

        // What real text needs stays.
        QTest::newRow("flag of England") << "Kim " + englandFlag() << "line"
                                         << "Kim " + englandFlag();
        // Two flags with nothing between them: the cancel tag ends the first one, and the second
        // starts afresh at its own black flag.
        QTest::newRow("flag of England in a message")
            << englandFlag() + englandFlag() << "message" << englandFlag() + englandFlag();
        QTest::newRow("country flag") << kGermanFlag + "Kim"
                                      << "line" << kGermanFlag + "Kim";
        QTest::newRow("emoji family") << "Kim " + family() << "line"
                                      << "Kim " + family();
        // The joiner stands behind the skin tone U+1F3FD, not directly behind the woman, and still
        // has to stay, or the single picture would fall apart into two.
        QTest::newRow("emoji with a skin tone and a joiner")
            << us({0x1f469, 0x1f3fd, 0x200d, 0x1f4bb}) << "line"
            << us({0x1f469, 0x1f3fd, 0x200d, 0x1f4bb});
        // Here the variation selector U+FE0F stands between the flag and the joiner. Both stay.
        QTest::newRow("rainbow flag") << us({0x1f3f3, 0xfe0f, 0x200d, 0x1f308}) << "line"
                                      << us({0x1f3f3, 0xfe0f, 0x200d, 0x1f308});
        // With no emoji after it the joiner has nothing to join and goes. Otherwise two names
        // could look alike and still differ.
        QTest::newRow("emoji with a joiner and nothing after")
            << u(0x1f468) + u(0x200d) << "line" << u(0x1f468);
        QTest::newRow("Persian non-joiner")
            << QString::fromUtf8("می\u200cخواهم") << "line" << QString::fromUtf8("می\u200cخواهم");
        // The joiner follows a virama, where it changes the shape of the conjunct, so it is part
        // of the spelling.
        QTest::newRow("Devanagari joiner")
            << QString::fromUtf8("क्\u200dष") << "line" << QString::fromUtf8("क्\u200dष");
        // The old spelling of a Malayalam chillu ends a word in a joiner.
        QTest::newRow("Malayalam joiner at the end of a word")
            << QString::fromUtf8("അവന്\u200d Kim") << "line" << QString::fromUtf8("അവന്\u200d Kim");
        // The first of a run stays and the others go: of U+200C, U+200C, U+200D between the two
        // Arabic letters, one U+200C is left.
        QTest::newRow("joiners in a row")
            << QString::fromUtf8("م\u200c\u200c\u200dب") << "line" << QString::fromUtf8("م\u200cب");
        // Between Latin letters a joiner only makes a second name look like
        // the first one.
        QTest::newRow("joiners between Latin letters") << "Kim" + u(0x200d) + "Le" + u(0x200c) + "e"
                                                       << "line"
                                                       << "KimLee";
        QTest::newRow("joiners alone") << u(0x200d) + u(0x200c) + u(0x200d) << "line"
                                       << "";
        // The joiner between "a" and its accent goes and the accent stays on the "a". Of the two
        // between "b" and "c" neither may stay: the first must not count as a reason to keep the
        // second.
        QTest::newRow("joiners before a mark and each other")
            << "a" + u(0x200d) + u(0x0301) + "b" + u(0x200d) + u(0x200d) + "c"
            << "line"
            << "a" + u(0x0301) + "bc";
        // A selector stays when there is a character before it whose look it chooses. U+FE0F asks
        // for the emoji form of the heart.
        QTest::newRow("variation selector after a heart")
            << u(0x2764) + u(0xfe0f) << "line" << u(0x2764) + u(0xfe0f);
        QTest::newRow("variation selectors alone") << u(0xfe0f) + u(0xfe0e) << "line"
                                                   << "";
        // A blank has no look to choose, so the selector behind it goes, while the blank itself
        // stays.
        QTest::newRow("variation selector after a blank") << "a " + u(0xfe0f) + "b"
                                                          << "line"
                                                          << "a b";
        // The e and its mark U+0308 come out as the same two code points. Cleaning does not
        // compose them into one letter, and a change that normalized the text would fail here.
        QTest::newRow("combining marks")
            << QString::fromUtf8("Zoe\u0308 Ñ") << "line" << QString::fromUtf8("Zoe\u0308 Ñ");

        // A message keeps its lines, blanks and tabs as written.
        QTest::newRow("message lines and blanks")
            << "  first\r\n\tsecond  \r\rthird" + u(0x2028) + "end\n"
            << "message"
            << "  first\n\tsecond  \n\nthird\nend\n";
        // U+0085 turns into a line feed in a message as well, while the escape and the bell go
        // without a trace.
        QTest::newRow("message controls") << "a\x1b[2Jb\x07" + u(0x85) + "c"
                                          << "message"
                                          << "a[2Jb\nc";

        // A message with nothing visible in it is no message to show: it
        // comes out empty, so its bubble can say so, whatever it was made
        // of. One visible character keeps it as written.
        QTest::newRow("message of zero-width spaces") << u(0x200b) + u(0x200b) << "message"
                                                      << "";
        // Next to letters a message keeps these marks, but they do not count as visible.
        QTest::newRow("message of direction marks") << u(0x200f) + u(0x200e) << "message"
                                                    << "";
        QTest::newRow("message of a mix")
            << u(0x200b) + u(0x2060) + u(0xfeff) + u(0x202e) + u(0xfff9) + u(0x200f) << "message"
            << "";
        // Blanks, tabs and line breaks do not count as visible either, although a message with a
        // letter in it would keep them.
        QTest::newRow("message of a mix with blanks and lines")
            << " " + u(0x2060) + "\r\n" + u(0x200e) + "\t" + u(0xfeff) + u(0x3000) << "message"
            << "";
        QTest::newRow("message of a lone joiner and selector")
            << u(0x200d) + u(0xfe0f) + u(0x200c) << "message"
            << "";
        // The "x" decides that the message is not empty, but the rule for single characters still
        // applies: the zero width space stays, while the override U+202E and the word joiner
        // U+2060 go.
        QTest::newRow("message with one letter among them")
            << u(0x200b) + u(0x202e) + "x" + u(0x2060) << "message" << u(0x200b) + "x";
        QTest::newRow("message of Braille pattern blanks")
            << u(0x2800) + "\n" + u(0x2800) + u(0x2800) << "message"
            << "";
        // In a message the pattern blanks stay as they are. In a name the same character turns
        // into an ordinary blank, and is trimmed at the ends.
        QTest::newRow("message with a letter among Braille pattern blanks")
            << u(0x2800) + "x" + u(0x2800) << "message" << u(0x2800) + "x" + u(0x2800);
    }

    void cleaned()
    {
        QFETCH(QString, in);
        QFETCH(QString, shape);
        QFETCH(QString, out);
        // A shape other than "line" or "text" goes to message, so a new row must spell its shape
        // exactly. No bound is passed, which means the default ones apply to line and text; the
        // rows of this table are short enough not to be cut.
        const QString got = shape == "line"   ? PeerText::line(in)
                            : shape == "text" ? PeerText::text(in)
                                              : PeerText::message(in);
        QCOMPARE(got, out);
    }

    // Every default-ignorable code point, class by class (as Unicode lists
    // them, the unassigned ones too): alone it shows nothing, in a name, a
    // notice and a message alike; between two letters of a name it is gone,
    // unless it chooses the look of the letter before it.
    void defaultIgnorableShowNothing_data()
    {
        // Both ends of a range are tested. The values need their u suffix, since Qt Test refuses a
        // value whose type differs from that of its column.
        QTest::addColumn<uint>("first");
        QTest::addColumn<uint>("last");
        // Whether it goes from "Ki_m" too.
        QTest::addColumn<bool>("goesAfterALetter");
        QTest::newRow("soft hyphen") << 0xadu << 0xadu << true;
        QTest::newRow("combining grapheme joiner") << 0x34fu << 0x34fu << true;
        QTest::newRow("Arabic letter mark") << 0x61cu << 0x61cu << true;
        QTest::newRow("Hangul choseong and jungseong fillers") << 0x115fu << 0x1160u << true;
        QTest::newRow("Khmer inherent vowels") << 0x17b4u << 0x17b5u << true;
        // These choose the form of a letter too, but of a Mongolian one. After the Latin "i" of
        // "Ki" they go, hence true.
        QTest::newRow("Mongolian free variation selectors") << 0x180bu << 0x180du << true;
        QTest::newRow("Mongolian vowel separator") << 0x180eu << 0x180eu << true;
        QTest::newRow("Mongolian free variation selector four") << 0x180fu << 0x180fu << true;
        QTest::newRow("zero width space, joiners, direction marks") << 0x200bu << 0x200fu << true;
        QTest::newRow("bidirectional embeddings and overrides") << 0x202au << 0x202eu << true;
        QTest::newRow("word joiner and invisible operators") << 0x2060u << 0x2064u << true;
        QTest::newRow("unassigned U+2065") << 0x2065u << 0x2065u << true;
        QTest::newRow("bidirectional isolates") << 0x2066u << 0x2069u << true;
        QTest::newRow("deprecated format characters") << 0x206au << 0x206fu << true;
        QTest::newRow("Hangul filler") << 0x3164u << 0x3164u << true;
        // False leaves out the check between letters and no more: these may stay behind the "i".
        // Alone they still have to vanish like the rest.
        QTest::newRow("variation selectors") << 0xfe00u << 0xfe0fu << false;
        QTest::newRow("byte order mark") << 0xfeffu << 0xfeffu << true;
        QTest::newRow("halfwidth Hangul filler") << 0xffa0u << 0xffa0u << true;
        QTest::newRow("unassigned U+FFF0 to U+FFF8") << 0xfff0u << 0xfff8u << true;
        QTest::newRow("shorthand format controls") << 0x1bca0u << 0x1bca3u << true;
        QTest::newRow("musical symbol format controls") << 0x1d173u << 0x1d17au << true;
        // Taking in the cancel tag and the tag letters: "Ki" holds no black flag, so none of them
        // has a flag to belong to.
        QTest::newRow("tags") << 0xe0000u << 0xe007fu << true;
        QTest::newRow("unassigned U+E0080 to U+E00FF") << 0xe0080u << 0xe00ffu << true;
        QTest::newRow("variation selectors supplement") << 0xe0100u << 0xe01efu << false;
        QTest::newRow("unassigned U+E01F0 to U+E0FFF") << 0xe01f0u << 0xe0fffu << true;
    }

    void defaultIgnorableShowNothing()
    {
        QFETCH(uint, first);
        QFETCH(uint, last);
        QFETCH(bool, goesAfterALetter);
        // The largest range, U+E01F0 to U+E0FFF, makes 3600 rounds. The first failure ends the
        // row, so code points after it are not looked at in that run.
        for (char32_t c = first; c <= last; ++c) {
            const QString hex = QString::number(uint(c), 16).toUpper();
            // Puts the character at the start, after a blank and after a line break. Something
            // kept in any one of these places would make the results below non-empty.
            const QString twice = u(c) + " " + u(c) + "\n" + u(c);
            // The row name gives just the range, so the message has to name the code point that
            // failed.
            QVERIFY2(PeerText::line(twice).isEmpty(), qPrintable("U+" + hex + " in a name"));
            QVERIFY2(PeerText::text(twice).isEmpty(), qPrintable("U+" + hex + " in a notice"));
            QVERIFY2(PeerText::message(twice).isEmpty(), qPrintable("U+" + hex + " in a message"));
            // Asked about the uncleaned string, hasVisible must agree with message, which comes
            // out empty for it.
            QVERIFY2(!PeerText::hasVisible(twice), qPrintable("U+" + hex));
            if (goesAfterALetter)
                QVERIFY2(PeerText::line("Ki" + u(c) + "m") == "Kim",
                         qPrintable("U+" + hex + " between letters"));
        }
    }

    void bounded_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("out");
        // A text exactly as long as the bound is left whole. One unit more and it is cut, with the
        // ellipsis counted in: 199 letters and U+2026 make 200.
        QTest::newRow("at the bound") << QString(200, 'a') << 200 << QString(200, 'a');
        QTest::newRow("one past the bound")
            << QString(201, 'a') << 200 << QString(199, 'a') + u(0x2026);
        QTest::newRow("600,000 characters")
            << QString(600000, 'b') << 400 << QString(399, 'b') + u(0x2026);
        // The five blanks first shrink to one, which leaves 17 units for a bound of 10. Nine fit
        // beside the ellipsis, eight letters and the blank, and the blank goes too, so the result
        // is 9 units long and stays below the bound.
        QTest::newRow("blanks before the cut go")
            << QString(8, 'a') + "     " + QString(8, 'b') << 10 << QString(8, 'a') + u(0x2026);
        // The bound applies to the cleaned text: 300 escapes are gone before the three letters are
        // counted, so there is no cut and no ellipsis.
        QTest::newRow("controls do not count") << QString(300, QChar(0x1b)) + "abc" << 3 << "abc";
        QTest::newRow("invisible characters do not count")
            << QString(300, QChar(0x200b)) + "abc" << 3 << "abc";
        // A cut between the halves of a pair would leave half a character.
        QTest::newRow("no half a pair")
            << QString("a") + "😀😀😀" << 5 << QString("a") + "😀" + u(0x2026);
        // Nor half a flag (one regional indicator reads as a letter), half
        // a family or a letter without its marks.
        QTest::newRow("flag at the cut") << "a" + kGermanFlag + kGermanFlag << 4 << "a" + u(0x2026);
        // Bound 6 leaves 5 units beside the ellipsis, just enough for "a" and one flag of 4. In
        // the row above, bound 4 leaves 3, which would hold "a" and half a flag, so the whole flag
        // goes.
        QTest::newRow("between two flags")
            << "a" + kGermanFlag + kGermanFlag << 6 << "a" + kGermanFlag + u(0x2026);
        // Seven units are left beside the ellipsis and the family takes units 2 to 12, so the cut
        // would fall inside it. It moves back to the start of the family.
        QTest::newRow("family at the cut") << "ab" + family() + "cd" << 8 << "ab" + u(0x2026);
        // The least bound that keeps the family: 2 letters, 11 units and the ellipsis make 14.
        QTest::newRow("family before the cut")
            << "ab" + family() + "cd" << 14 << "ab" + family() + u(0x2026);
        // The flag takes 14 units from index 2 on, and 9 are left for text. Cutting there would
        // leave a black flag with some of its tags.
        QTest::newRow("flag of England at the cut")
            << "ab" + englandFlag() + "cd" << 10 << "ab" + u(0x2026);
        // Six units in all. Four would fit beside the ellipsis, but the fourth is the "e" whose
        // accent comes next, so the "e" goes as well.
        QTest::newRow("combining mark at the cut")
            << QString::fromUtf8("cafe\u0301s") << 5 << "caf" + u(0x2026);
        // Qt's grapheme finder sees a boundary inside the pair that follows
        // a consonant with virama.
        QTest::newRow("pair after a virama at the cut")
            << us({0x915, 0x94d, 0x1f600}) + "xyz" << 4 << us({0x915, 0x94d}) + u(0x2026);
        // Five units would reach to the second of four marks. Letter and marks count as one, so
        // all of them go and the result is far shorter than the bound.
        QTest::newRow("stacked marks at the cut")
            << "ab" + QString::fromUtf8("e\u0301\u0302\u0303\u0304") + "cd" << 6
            << "ab" + u(0x2026);
    }

    void bounded()
    {
        QFETCH(QString, in);
        QFETCH(int, max);
        QFETCH(QString, out);
        // One expected value serves both functions, so rows of this table must do without line
        // breaks, which line and text treat differently.
        QCOMPARE(PeerText::line(in, max), out);
        QCOMPARE(PeerText::text(in, max), out);
    }

    // Whatever the text and the bound, a cut never leaves half a pair:
    // letters with a virama (or a joiner) before characters outside the
    // basic plane, cut at every length.
    void cutNeverSplitsAPair()
    {
        // Letter and virama in four scripts, the first of them again with a joiner, then a plain
        // letter and an emoji with a joiner for comparison.
        const QList<QString> before{us({0x915, 0x94d}),         us({0x995, 0x9cd}),
                                    us({0xd15, 0xd4d}),         us({0x1000, 0x1039}),
                                    us({0x915, 0x94d, 0x200d}), "a",
                                    us({0x1f468, 0x200d})};
        // U+10000 is the first code point that needs a pair. The flag consists of two pairs in a
        // row.
        const QList<QString> pairs{u(0x1f600), u(0x1d11e), u(0x10000), u(0x20000), kGermanFlag};
        for (const QString &b : before) {
            for (const QString &p : pairs) {
                // Places the pair behind the prefix at the start and in the middle, and once
                // directly behind another pair. The "z" keeps the last pair from ending the text.
                const QString in = b + p + b + p + p + "z";
                // Starts where there is room for one unit and ends one past the full length, where
                // nothing needs cutting.
                for (int max = 1; max <= in.size() + 1; ++max) {
                    for (const QString &out : {PeerText::line(in, max), PeerText::text(in, max)}) {
                        QVERIFY(out.size() <= max);
                        for (qsizetype i = 0; i < out.size(); ++i) {
                            const QChar c = out.at(i);
                            // A high half needs a low one right after it, and a low half needs a
                            // high one right before it. Checking both directions also finds a
                            // stray half next to a whole pair.
                            const bool paired =
                                c.isHighSurrogate()
                                    ? i + 1 < out.size() && out.at(i + 1).isLowSurrogate()
                                : c.isLowSurrogate() ? i > 0 && out.at(i - 1).isHighSurrogate()
                                                     : true;
                            QVERIFY2(paired, qPrintable(QString("%1 at %2, bound %3")
                                                            .arg(in.toUcs4().size())
                                                            .arg(i)
                                                            .arg(max)));
                        }
                    }
                }
            }
        }
    }

    void defaultBounds()
    {
        const QString huge(600000, 'x');
        // The cut text fills the bound exactly, since the ellipsis counts towards it.
        QCOMPARE(PeerText::line(huge).size(), PeerText::kLineChars);
        QCOMPARE(PeerText::text(huge).size(), PeerText::kTextChars);
        // A ceiling for the constants themselves: they may be lowered without touching this test,
        // but not raised past these values.
        QVERIFY(PeerText::kLineChars <= 400 && PeerText::kTextChars <= 1000);
    }

    // Cleaning twice changes nothing: a notice cleaned by the window and
    // again on its way to the desktop reads the same.
    void cleaningAgainKeepsTheText()
    {
        // The thousand letters push the cleaned string past both default bounds, so the first pass
        // of line and of text ends in an ellipsis. The second pass must find that result within
        // the bound and not cut it again.
        const QString hostile =
            "Kim\x1b[2J" + u(0x202e) + u(0x200f) + family() + u(0x200b) + "\n" + QString(1000, 'z');
        const QString once = PeerText::line(hostile);
        QCOMPARE(PeerText::line(once), once);
        const QString text = PeerText::text(hostile + "\n\nmore");
        QCOMPARE(PeerText::text(text), text);
        // Here the direction mark and the zero width space survive the first pass, and CR LF has
        // become a line feed. The second pass has to leave all three alone.
        const QString message = PeerText::message(hostile + englandFlag() + "\r\n");
        QCOMPARE(PeerText::message(message), message);
    }
};

QUARNS_TEST_MAIN(TestPeerText)
#include "tst_peertext.moc"
