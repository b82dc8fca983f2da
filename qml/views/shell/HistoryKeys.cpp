/*
 * Lists the shortcuts for going back and forward as portable text, with the Alt and arrow sequence
 * at the front of each list.
 */
#include "HistoryKeys.h"

HistoryKeys::HistoryKeys(QObject *parent)
    : QObject(parent)
{
}

QStringList HistoryKeys::back() const
{
    return uniqueSequences(QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence::Back);
}

QStringList HistoryKeys::forward() const
{
    return uniqueSequences(QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence::Forward);
}

QStringList HistoryKeys::uniqueSequences(const QKeySequence &first, QKeySequence::StandardKey key)
{
    QList<QKeySequence> sequences{first};
    for (const QKeySequence &binding : QKeySequence::keyBindings(key)) {
        // Checking against the growing list drops repeats among the platform's bindings as well as
        // repeats of the first sequence.
        if (!binding.isEmpty() && !sequences.contains(binding))
            sequences.append(binding);
    }
    QStringList texts;
    for (const QKeySequence &sequence : sequences)
        texts.append(sequence.toString(QKeySequence::PortableText));
    return texts;
}
