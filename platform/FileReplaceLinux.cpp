#include "platform/FileReplace.h"

#include <QFile>

#include <cerrno>
#include <cstdio>

ReplaceResult replaceFile(const QString &from, const QString &to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return ReplaceResult::Done;
    return errno == EXDEV ? ReplaceResult::CrossDevice : ReplaceResult::Failed;
}
