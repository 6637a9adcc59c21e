// The 3D-mouse adapter: its accessors through the property dispatch, and its
// connection to the free 3D-mouse daemon, played here by a local socket
// server at the path SPNAV_SOCKET names.

#include "app/view/spacemousehandler.h"
#include "app/view/spnavconnection.h"
#include "tests/view/testutil_view.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds one daemon event as eight 32-bit integers in native byte order, 32 bytes in all: the type
// first, the three axis values next, three slots left at zero, and the period last. In these tests
// type 0 is a motion and type 1 a button. QByteArray copies the array, so returning it from a
// local is fine.
QByteArray spnavEvent(qint32 type, qint32 x = 0, qint32 y = 0, qint32 z = 0, qint32 period = 0)
{
    const qint32 values[8] = {type, x, y, z, 0, 0, 0, period};
    return QByteArray(reinterpret_cast<const char*>(values), sizeof(values));
}

QPointF viewCentre(const ViewFixture& f)
{
    // Both divisions are on integers, so the result is the scene position of a whole pixel: a
    // width of 800 gives 399, not 399.5. Comparisons against a requested point therefore allow a
    // small tolerance.
    return f.view->mapToSceneF(QPointF((f.view->width() - 1) / 2, (f.view->height() - 1) / 2));
}

// A value of the type the written property takes.
navlib::value sampleFor(const QString& property)
{
    // The alternative held by the value has to match the property, or a write could be turned down
    // for its type instead of for the reason the row expects.
    if (property == QLatin1String("view.fov") || property == QLatin1String("hit.aperture"))
        return 1.0;
    if (property == QLatin1String("view.frustum"))
        return navlib::frustum{};
    if (property == QLatin1String("selection.affine"))
        return navlib::matrix{};
    if (property == QLatin1String("hit.direction"))
        return navlib::vector{};
    if (property == QLatin1String("pivot.position") || property == QLatin1String("hit.lookfrom"))
        return navlib::point{};
    if (property == QLatin1String("transaction"))
        return 1L;
    // Built as a std::string on purpose, since a bare literal is a pointer and could also convert
    // to bool.
    if (property == QLatin1String("commands.activeCommand"))
        return std::string("command");
    // Serves the boolean properties, and also the unknown name view.colour, whose expected answer
    // is about the name and not the value.
    return true;
}

// The daemon's side: a socket server at a temporary path.
struct Daemon
{
    // Sets the variable but does not listen yet, so a test can also have a path with nobody behind
    // it. Declare the Daemon before the ViewFixture: the variable must be in place when the view's
    // handler looks for the socket.
    Daemon()
    {
        path = dir.filePath(QStringLiteral("spnav.sock"));
        qputenv("SPNAV_SOCKET", path.toLocal8Bit());
    }
    ~Daemon() { qunsetenv("SPNAV_SOCKET"); }

    bool listen() { return server.listen(path); }

    QLocalSocket* nextClient()
    {
        // A connection may already be queued by the time this is called; waiting without looking
        // first could sit out the ten seconds for a second one. Null means that no client came, so
        // callers verify the result. The server stays the owner of the returned socket.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(10000))
            return nullptr;
        return server.nextPendingConnection();
    }

    // Members are destroyed in reverse order, so the server closes its socket before the temporary
    // directory is removed.
    QTemporaryDir dir;
    QString path;
    QLocalServer server;
};

} // namespace

class TestSpaceMouse : public QObject
{
    Q_OBJECT

private slots:
    // A property can answer differently in each direction: view.frustum is declined on read but
    // not implemented on write, selection.affine is the reverse, and pivot.position is declined on
    // read yet accepted on write. A known but refused name must stay distinct from an unknown one,
    // which gives InvalidProperty.
    void declinedAndFixedAnswers_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("property");
        QTest::addColumn<long>("result");
        // Held as long because Qt Test requires the value streamed into a row to have the type of
        // its column.
        const long declined = navlib::NotPermitted;
        const long missing = navlib::NotImplemented;
        const long ok = navlib::Ok;
        for (const char* name : {"view.constructionPlane", "view.frustum", "view.fov", "pivot.visible", "pivot.position",
                                 "pointer.position", "hit.lookat"})
            QTest::addRow("read %s", name) << false << QString::fromLatin1(name) << declined;
        QTest::newRow("read selection.affine") << false << "selection.affine" << missing;
        // NoData depends on the state of the scene: the selection test makes the same read with an
        // item selected and gets Ok.
        QTest::newRow("read an empty selection's extents") << false << "selection.extents" << long(navlib::NoData);
        QTest::newRow("read no such property") << false << "view.colour" << long(navlib::InvalidProperty);
        for (const char* name : {"selection.affine", "view.fov", "pivot.visible", "hit.lookfrom", "hit.direction",
                                 "hit.aperture", "hit.selectionOnly"})
            QTest::addRow("write %s", name) << true << QString::fromLatin1(name) << declined;
        QTest::newRow("write view.frustum") << true << "view.frustum" << missing;
        for (const char* name : {"motion", "transaction", "pivot.position", "commands.activeCommand"})
            QTest::addRow("write %s", name) << true << QString::fromLatin1(name) << ok;
        QTest::newRow("write no such property") << true << "view.colour" << long(navlib::InvalidProperty);
    }

    void declinedAndFixedAnswers()
    {
        QFETCH(bool, write);
        QFETCH(QString, property);
        QFETCH(long, result);
        // Has to be announced before the fixture is built. Qt Test fails a row whose expected
        // message never arrives, so each new view must write this record.
        QTest::ignoreMessage(QtDebugMsg, "3DConnexion NavLib exists: false");
        ViewFixture f;
        SpaceMouseHandler* handler = f.view->getSpaceMouseHandler();
        QVERIFY(handler);
        navlib::value value;
        if (write)
            QCOMPARE(handler->writeValue(property.toStdString(), sampleFor(property)), result);
        else
            QCOMPARE(handler->readValue(property.toStdString(), value), result);
    }

    // Reading the answers with std::get<unsigned> also fixes the stored type, since std::get
    // throws when the value holds another alternative.
    void orthographicFlatView()
    {
        ViewFixture f;
        SpaceMouseHandler* handler = f.view->getSpaceMouseHandler();
        for (const char* name : {"view.rotatable", "view.perspective", "pivot.user"}) {
            navlib::value value;
            QCOMPARE(handler->readValue(name, value), navlib::Ok);
            QCOMPARE(std::get<unsigned>(value), 0u);
        }
        navlib::value value;
        QCOMPARE(handler->readValue("coordinateSystem", value), navlib::Ok);
        const auto system = std::get<navlib::matrix>(value);
        QCOMPARE(system(0, 0), 1.0);
        // The y axis is mirrored because scene y grows downwards: a point (10, 20) becomes (10,
        // -20).
        QCOMPARE(system(1, 1), -1.0);
        QCOMPARE(system(2, 2), 1.0);
        // A value of the wrong type is refused.
        QCOMPARE(handler->writeValue("view.affine", 1.0), navlib::InvalidType);
        QCOMPARE(navlib::category().name(), std::string("navlib"));
        QCOMPARE(navlib::category().message(513), std::string("Cannot locate the requested navlib property."));
    }

    // One handler is read before and after the item is selected, so the answers have to follow the
    // scene and not a state remembered from construction.
    void selection()
    {
        ViewFixture f;
        SpaceMouseHandler* handler = f.view->getSpaceMouseHandler();
        navlib::value value;
        QCOMPARE(handler->readValue("selection.empty", value), navlib::Ok);
        QCOMPARE(std::get<unsigned>(value), 1u);

        TestItem* item = f.addItem(1, QRectF(0, 0, 100, 50), QPointF(20, 30));
        item->setSelected(true);
        QCOMPARE(handler->readValue("selection.empty", value), navlib::Ok);
        QCOMPARE(std::get<unsigned>(value), 0u);
        QCOMPARE(handler->readValue("selection.extents", value), navlib::Ok);
        const auto box = std::get<navlib::box>(value);
        // The expected edges come from the scene itself, so the test does not depend on how an
        // item's bounds are worked out.
        const QRectF bounds = f.scene->selectionBounds();
        QCOMPARE(box.min.x, bounds.left());
        QCOMPARE(box.min.y, bounds.top());
        QCOMPARE(box.max.x, bounds.right());
        QCOMPARE(box.max.y, bounds.bottom());
        QCOMPARE(handler->readValue("model.extents", value), navlib::Ok);
        QCOMPARE(std::get<navlib::box>(value).max.x, f.scene->sceneRect().right());
    }

    void cameraMovesToTheTranslation()
    {
        ViewFixture f;
        f.addItem(1, QRectF(0, 0, 1000, 1000));
        SpaceMouseHandler* handler = f.view->getSpaceMouseHandler();
        navlib::value value;
        QCOMPARE(handler->readValue("view.affine", value), navlib::Ok);
        navlib::matrix camera = std::get<navlib::matrix>(value);
        // Row 3 of the matrix carries the translation. It is compared without the one-unit
        // tolerance because both sides describe the view as it stands, before anything moves.
        QCOMPARE(QPointF(camera(3, 0), camera(3, 1)), viewCentre(f));
        QCOMPARE(camera(1, 1), -1.0);

        // A rotation only in the written camera: the view just moves.
        camera(0, 0) = 0;
        camera(0, 1) = 1;
        camera(1, 0) = 1;
        camera(1, 1) = 0;
        camera(3, 0) = 400;
        camera(3, 1) = 300;
        const QTransform before = f.view->transform();
        QCOMPARE(handler->writeValue("view.affine", camera), navlib::Ok);
        // A graphics view's transform leaves out the scroll position, so a pure move must keep it
        // identical; a change here would mean that the written rotation leaked in.
        QCOMPARE(f.view->transform(), before);
        const QPointF centre = viewCentre(f);
        QVERIFY2(qAbs(centre.x() - 400) <= 1 && qAbs(centre.y() - 300) <= 1, qPrintable(QString("%1 %2").arg(centre.x()).arg(centre.y())));
    }

    // The factor is not just the inverse of the width ratio: half the width would ask for a zoom
    // of 2, but 1.5 is expected, while twice the width does give 0.5.
    void extentsZoom_data()
    {
        QTest::addColumn<double>("widthRatio");
        QTest::addColumn<double>("factor");
        QTest::newRow("half as wide") << 0.5 << 1.5;
        QTest::newRow("twice as wide") << 2.0 << 0.5;
    }

    void extentsZoom()
    {
        QFETCH(double, widthRatio);
        QFETCH(double, factor);
        ViewFixture f;
        f.addItem(1, QRectF(0, 0, 1000, 1000));
        SpaceMouseHandler* handler = f.view->getSpaceMouseHandler();
        navlib::value value;
        QCOMPARE(handler->readValue("view.extents", value), navlib::Ok);
        navlib::box box = std::get<navlib::box>(value);
        const QRectF visible = f.view->mapToSceneF(QRectF(0, 0, f.view->width(), f.view->height()));
        QCOMPARE(box.min.x, visible.left());
        QCOMPARE(box.max.y, visible.top() + visible.height());
        const double scale = f.view->transform().m11();
        // Only the right edge moves: a box from 0 to 800 with ratio 0.5 becomes 0 to 400. Its own
        // centre shifts to 200, yet the zoom must still be about the old visible centre.
        box.max.x = box.min.x + (box.max.x - box.min.x) * widthRatio;
        box.max.y = 12345; // only the widths count
        QCOMPARE(handler->writeValue("view.extents", box), navlib::Ok);
        QVERIFY(qFuzzyCompare(f.view->transform().m11(), scale * factor));
        // About the visible centre.
        const QRectF after = f.view->mapToSceneF(QRectF(0, 0, f.view->width(), f.view->height()));
        QVERIFY(qAbs(after.center().x() - visible.center().x()) <= 1);
        QVERIFY(qAbs(after.center().y() - visible.center().y()) <= 1);
    }

    void daemonMotion()
    {
        Daemon daemon;
        // The server must listen before the fixture exists, because the handler is expected to be
        // connected as soon as the view is there.
        QVERIFY(daemon.listen());
        ViewFixture f;
        f.addItem(1, QRectF(0, 0, 1000, 1000));
        SpaceMouseHandler* handler = f.view->getSpaceMouseHandler();
        QVERIFY(handler->isConnected());
        QLocalSocket* client = daemon.nextClient();
        QVERIFY(client);
        const QRectF visible = f.view->mapToSceneF(QRectF(0, 0, f.view->width(), f.view->height()));
        const QPointF start = viewCentre(f);
        const double scale = f.view->transform().m11();

        // Full deflection to the right for a tenth of a second, written in
        // two parts: the view moves once, by the whole event.
        const QByteArray right = spnavEvent(0, 350, 0, 0, 100);
        // Ten bytes end in the middle of the third integer, so this part alone holds the type and
        // x but no complete event.
        client->write(right.left(10));
        client->flush();
        client->write(right.mid(10));
        client->flush();
        QTRY_VERIFY(viewCentre(f).x() > start.x());
        // A deflection of 350 for 100 ms moves the view by a tenth of its visible width, for
        // instance 80 units when 800 are visible.
        QVERIFY(qAbs(viewCentre(f).x() - (start.x() + visible.width() * 0.1)) <= 2);
        QVERIFY(qAbs(viewCentre(f).y() - start.y()) <= 1);
        QCOMPARE(f.view->transform().m11(), scale);

        // A button event is no motion; the cap pressed down for a second
        // (with a button event before it in the same read) zooms in.
        const QPointF panned = viewCentre(f);
        // Both events go out as 64 bytes in one write. A reader that stopped after the first event
        // would leave the motion unhandled, and the wait below would time out.
        client->write(spnavEvent(1, 3) + spnavEvent(0, 0, -350, 0, 1000));
        client->flush();
        QTRY_VERIFY(f.view->transform().m11() > scale);
        // The y axis drives the zoom and not a vertical pan: -350 held for 1000 ms multiplies the
        // scale by 1.5.
        QVERIFY(qFuzzyCompare(f.view->transform().m11(), scale * 1.5));
        QVERIFY(qAbs(viewCentre(f).x() - panned.x()) <= 1);

        // Navigation switched off closes the connection; on again reopens it.
        ActionState* navigating = f.view->getNavigatingState();
        navigating->setState(false);
        QVERIFY(!handler->isConnected());
        // The handler reports the closing at once, but the daemon's end learns of it through the
        // event loop, hence the retrying check.
        QTRY_COMPARE(client->state(), QLocalSocket::UnconnectedState);
        navigating->setState(true);
        QVERIFY(handler->isConnected());
        // The first connection was already taken from the server, so another pending one proves
        // that a new socket was opened.
        QVERIFY(daemon.nextClient());
    }

    void daemonGoneOrMissing()
    {
        Daemon daemon;
        // No socket at all: one debug record, and the canvas works on.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^3D mouse: no daemon at .*spnav\\.sock"));
        {
            // The inner scope destroys this view before the server starts listening, so the later
            // checks concern a handler that found a daemon from the start.
            ViewFixture f;
            QVERIFY(f.view->getSpaceMouseHandler());
            QVERIFY(!f.view->getSpaceMouseHandler()->isConnected());
        }

        QVERIFY(daemon.listen());
        ViewFixture f;
        SpaceMouseHandler* handler = f.view->getSpaceMouseHandler();
        QVERIFY(handler->isConnected());
        QLocalSocket* client = daemon.nextClient();
        QVERIFY(client);
        QTest::ignoreMessage(QtDebugMsg, "3D mouse: the daemon closed the connection");
        // The spy is attached before the disconnect so that the signal cannot be missed, and the
        // handler is asked for its state only after the signal has arrived.
        QSignalSpy lost(handler->getConnection(), &SpnavConnection::lost);
        client->disconnectFromServer();
        QVERIFY(lost.wait(10000));
        QVERIFY(!handler->isConnected());
    }
};

QTEST_MAIN(TestSpaceMouse)
#include "tst_spacemouse.moc"
