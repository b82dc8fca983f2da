#pragma once

#include "services/LibraryGameListModel.h"
#include "services/LibraryRowModel.h"

#include <QtQml/qqmlregistration.h>

// The library's models live beside the other list models in services/; the
// library view declares them under their own names.
struct LibraryRowModelForeign {
    Q_GADGET
    QML_FOREIGN(LibraryRowModel)
    QML_NAMED_ELEMENT(LibraryRowModel)
};

struct LibraryGameListModelForeign {
    Q_GADGET
    QML_FOREIGN(LibraryGameListModel)
    QML_NAMED_ELEMENT(LibraryGameListModel)
    QML_UNCREATABLE("Made by LibraryRowModel")
};
