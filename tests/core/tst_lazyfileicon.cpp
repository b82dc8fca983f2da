/*
 * Checks an icon engine that is given sizes and file paths and opens a file only when its pixels
 * are needed. The setup writes one plain-coloured PNG per size; the tests then ask for various
 * sizes, tell from a pixel's colour which file answered, and from filesRead() whether anything was
 * opened.
 */
#include "TestEnvironment.h"

#include "core/LazyFileIcon.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

// The window icon's engine: which file answers which size, and that no file
// is read before a pixmap is asked for.
class TestLazyFileIcon : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QList<LazyFileIconEngine::File> m_files;

    // Each size in its own colour, so a pixmap tells which file it came from.
    static QColor colourOf(int size) { return QColor::fromHsv((size * 7) % 360, 255, 255); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (int size : {16, 32, 64}) {
            QImage image(size, size, QImage::Format_ARGB32);
            // Sizes 16, 32 and 64 give the hues 112, 224 and 88, and PNG keeps them exactly.
            image.fill(colourOf(size));
            const QString path = m_dir.filePath(QStringLiteral("icon-%1.png").arg(size));
            QVERIFY(image.save(path));
            m_files.append({QSize(size, size), path});
        }
    }

    void picksTheSmallestFileAtLeastAsLarge_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<int>("file");
        QTest::addColumn<QSize>("result");
        QTest::newRow("exact") << QSize(32, 32) << 32 << QSize(32, 32);
        QTest::newRow("between: the larger file, scaled down")
            << QSize(20, 20) << 32 << QSize(20, 20);
        QTest::newRow("smallest") << QSize(8, 8) << 16 << QSize(8, 8);
        QTest::newRow("beyond the largest: never scaled up")
            << QSize(128, 128) << 64 << QSize(64, 64);
        // The file must cover both sides, so 64 is chosen; the square is then shrunk to the
        // shorter side, 20.
        QTest::newRow("not square: fits inside") << QSize(64, 20) << 64 << QSize(20, 20);
    }

    void picksTheSmallestFileAtLeastAsLarge()
    {
        QFETCH(QSize, asked);
        QFETCH(int, file);
        QFETCH(QSize, result);
        // QIcon takes ownership of the engine; the pointer is kept only to read its counter while
        // the icon lives.
        auto *engine = new LazyFileIconEngine(m_files);
        const QIcon icon(engine);
        QCOMPARE(engine->filesRead(), 0);
        const QPixmap pixmap = icon.pixmap(asked);
        QCOMPARE(pixmap.size(), result);
        // The middle pixel is away from the edges, where scaling could blend colours.
        QCOMPARE(pixmap.toImage().pixel(result.width() / 2, result.height() / 2),
                 colourOf(file).rgba());
        QCOMPARE(engine->filesRead(), 1);
        QCOMPARE(icon.actualSize(asked), result);
    }

    void listsItsSizesWithoutReading()
    {
        // Handed over as 64, 16, 32, yet listed in ascending order.
        auto *engine = new LazyFileIconEngine({m_files.at(2), m_files.at(0), m_files.at(1)});
        const QIcon icon(engine);
        QCOMPARE(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {64, 64}}));
        QVERIFY(!icon.isNull());
        QCOMPARE(engine->filesRead(), 0);
    }

    void paintsCentred()
    {
        const QIcon icon = lazyFileIcon(m_files);
        QImage canvas(40, 20, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        // QIcon asks for the actual size first: 40 by 20 becomes 20 by 20, for which the 32 file
        // is enough. Centred, it covers x from 10 to 29, so x = 2 stays transparent.
        icon.paint(&painter, canvas.rect());
        painter.end();
        QCOMPARE(canvas.pixel(20, 10), colourOf(32).rgba());
        QCOMPARE(canvas.pixelColor(2, 10).alpha(), 0);
    }

    void missingFileGivesANullPixmap()
    {
        // A missing file shows only when a pixmap is asked for, and then as a null one.
        const QIcon icon = lazyFileIcon({{QSize(16, 16), m_dir.filePath("absent.png")}});
        QVERIFY(icon.pixmap(QSize(16, 16)).isNull());
        QVERIFY(lazyFileIcon({}).pixmap(QSize(16, 16)).isNull());
    }
};

QUARNS_TEST_GUI_MAIN(TestLazyFileIcon)
#include "tst_lazyfileicon.moc"
