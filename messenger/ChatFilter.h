#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The messenger's local moderation of chat text: the word lists and the link
// allow-list of the server's policy. It tells which terms block or only flag
// a text, replaces links to hosts that are not allowed by a marker, and turns
// a stored message into the HTML of a chat bubble. A plain value; it runs on
// the GUI thread only.

// One configured term: what is reported, and its normalised words.
struct FilterPattern {
    QString term;
    QStringList tokens;

    // collapsed: the text's words with repeats collapsed; exceptions: one
    // flag per word; padded: " " + collapsed words joined by " " + " ".
    bool matches(const QStringList &collapsed, const QList<bool> &exceptions,
                 const QString &padded) const;
};

struct FilterMatch {
    QStringList blocked;
    QStringList flagged;
};

struct StrippedText {
    QString text;
    QStringList removedLinks;
};

class ChatFilter {
public:
    void configure(const QStringList &blocked, const QStringList &flagged,
                   const QStringList &exceptions);
    void setAllowedLinks(const QStringList &links);

    FilterMatch match(const QString &text) const;
    StrippedText stripLinks(const QString &text, const QString &marker) const;
    bool isAllowedHost(const QString &host) const;

    // Escaped HTML with line breaks as "<br>" and anchors only for https
    // (and "www.") links whose host is allowed.
    QString richText(const QString &body) const;

    static QStringList normalize(const QString &text);
    static QString collapseRepeats(const QString &word);
    static QStringList tokenize(const QString &term);
    static QList<FilterPattern> buildPatterns(const QStringList &terms);

    const QStringList &allowedLinks() const { return m_allowedLinks; }

private:
    QList<FilterPattern> m_blockedPatterns;
    QList<FilterPattern> m_flaggedPatterns;
    QSet<QString> m_exceptionWords;
    QStringList m_exceptionFragments;
    QStringList m_allowedLinks;
};
