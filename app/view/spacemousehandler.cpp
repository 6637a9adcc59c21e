/*
 * Turns the reports of a 3D mouse into panning and zooming of a GraphicsView. Each report from the
 * SpnavConnection reaches applyMotion, which reads the camera matrix and the visible extents by
 * property name, computes new ones and writes them back by name. Two tables map the names to the
 * Get and Set methods, wrapped so that they pass their data through one variant type,
 * navlib::value. The handler keeps no copy of the view's position or zoom, so each report starts
 * from what the view shows at that moment. Many other properties just answer with a fixed value or
 * a refusal code.
 */
#include "app/view/spacemousehandler.h"

#include "app/scene/graphicsscene.h"
#include "app/view/graphicsview.h"
#include "app/view/spnavconnection.h"
#include "framework/actions/actionstate.h"

#include <QDebug>

#include <cmath>
#include <dlfcn.h>
#include <unordered_map>

namespace {

using Reader = std::function<long(const SpaceMouseHandler&, navlib::value&)>;
using Writer = std::function<long(SpaceMouseHandler&, const navlib::value&)>;

// Wraps a getter so that one table can hold getters of different types; T is deduced from the
// getter's out parameter. The result is copied into the variant only on Ok, so after a refusal the
// caller's value keeps what it held.
template <typename T>
Reader reader(long (SpaceMouseHandler::*get)(T&) const)
{
    return [get](const SpaceMouseHandler& handler, navlib::value& out) {
        T value{};
        const long result = (handler.*get)(value);
        if (result == navlib::Ok)
            out = value;
        return result;
    };
}

// The variant must hold exactly the setter's type, as get_if converts nothing: a bool written to
// "view.fov", which takes a double, gives InvalidType and the setter is not called. decay_t strips
// the const reference from parameters such as the matrix, leaving the type the variant stores.
template <typename Arg>
Writer writer(long (SpaceMouseHandler::*set)(Arg))
{
    return [set](SpaceMouseHandler& handler, const navlib::value& in) {
        const auto* value = std::get_if<std::decay_t<Arg>>(&in);
        return value ? (handler.*set)(*value) : navlib::InvalidType;
    };
}

// Built on the first call and shared by all handlers, since the entries hold method pointers and
// no handler. A listed name whose getter refuses returns that getter's code; an unlisted name ends
// as InvalidProperty in readValue.
const std::unordered_map<std::string, Reader>& readers()
{
    using H = SpaceMouseHandler;
    static const std::unordered_map<std::string, Reader> table = {
        {"coordinateSystem", reader(&H::GetCoordinateSystem)},
        {"view.constructionPlane", reader(&H::GetViewConstructionPlane)},
        {"view.affine", reader(&H::GetCameraMatrix)},
        {"view.extents", reader(&H::GetViewExtents)},
        {"view.frustum", reader(&H::GetViewFrustum)},
        {"view.fov", reader(&H::GetViewFOV)},
        {"view.rotatable", reader(&H::GetIsViewRotatable)},
        {"pivot.user", reader(&H::IsUserPivot)},
        {"pivot.visible", reader(&H::GetPivotVisible)},
        {"pivot.position", reader(&H::GetPivotPosition)},
        {"pointer.position", reader(&H::GetPointerPosition)},
        {"view.perspective", reader(&H::GetIsViewPerspective)},
        {"model.extents", reader(&H::GetModelExtents)},
        {"selection.empty", reader(&H::GetIsSelectionEmpty)},
        {"selection.extents", reader(&H::GetSelectionExtents)},
        {"selection.affine", reader(&H::GetSelectionTransform)},
        {"hit.lookat", reader(&H::GetHitLookAt)},
    };
    return table;
}

const std::unordered_map<std::string, Writer>& writers()
{
    using H = SpaceMouseHandler;
    static const std::unordered_map<std::string, Writer> table = {
        {"motion", writer(&H::SetMotionFlag)},
        {"transaction", writer(&H::SetTransaction)},
        {"view.affine", writer(&H::SetCameraMatrix)},
        {"selection.affine", writer(&H::SetSelectionTransform)},
        {"view.extents", writer(&H::SetViewExtents)},
        {"view.fov", writer(&H::SetViewFOV)},
        {"view.frustum", writer(&H::SetViewFrustum)},
        {"pivot.position", writer(&H::SetPivotPosition)},
        {"pivot.visible", writer(&H::SetPivotVisible)},
        {"hit.lookfrom", writer(&H::SetHitLookFrom)},
        {"hit.direction", writer(&H::SetHitDirection)},
        {"hit.aperture", writer(&H::SetHitAperture)},
        {"hit.selectionOnly", writer(&H::SetHitSelectionOnly)},
        {"commands.activeCommand", writer(&H::SetActiveCommand)},
    };
    return table;
}

// The canvas is flat, so both corners get z = 0; min is the rectangle's top left, which in scene
// coordinates has the smaller y.
navlib::box toBox(const QRectF& rect)
{
    return navlib::box{{rect.left(), rect.top(), 0}, {rect.left() + rect.width(), rect.top() + rect.height(), 0}};
}

// Full deflection of a cap axis, as the daemon reports it.
constexpr double FullDeflection = 350.0;

} // namespace

// The view is the QObject parent and deletes this handler, which in turn deletes the connection.
// The navigating state may be null: the connection then stays under no switch.
SpaceMouseHandler::SpaceMouseHandler(GraphicsView& view, ActionState* navigating)
    : QObject(&view)
    , view(view)
    , navigating(navigating)
    , connection(new SpnavConnection(this))
{
    // Connected before open(), so that no report can arrive unheard.
    connect(connection, &SpnavConnection::motion, this, &SpaceMouseHandler::applyMotion);
    connection->open();
    // navigatingChanged dereferences the state unchecked and relies on being connected only when
    // there is one.
    if (navigating)
        connect(navigating, &ActionState::stateChanged, this, &SpaceMouseHandler::navigatingChanged);
}

SpaceMouseHandler::~SpaceMouseHandler() = default;

bool SpaceMouseHandler::isConnected() const
{
    return connection->isOpen();
}

void SpaceMouseHandler::navigatingChanged()
{
    // The 3D mouse moves the canvas only while navigation is enabled.
    const bool wanted = navigating->compare(true);
    // Nothing to do when the connection already matches. If an earlier open() failed, isOpen() is
    // still false and the next change to true tries again.
    if (wanted == connection->isOpen())
        return;
    if (wanted)
        connection->open();
    else
        connection->close();
}

long SpaceMouseHandler::readValue(const std::string& property, navlib::value& value)
{
    const auto it = readers().find(property);
    return it == readers().end() ? navlib::InvalidProperty : it->second(*this, value);
}

long SpaceMouseHandler::writeValue(const std::string& property, const navlib::value& value)
{
    const auto it = writers().find(property);
    return it == writers().end() ? navlib::InvalidProperty : it->second(*this, value);
}

// Converts one report into at most one pan and one zoom, both scaled by the time it covers so that
// speed does not depend on the report rate. A period that is not positive or exceeds 1000 ms
// counts as 16 ms, which keeps a long pause from becoming one large jump.
void SpaceMouseHandler::applyMotion(const SpnavMotion& motion)
{
    // The clamp lies beyond full deflection: 350 gives 1.0, 700 gives 2.0, and anything from 1000
    // up gives about 2.86.
    auto axis = [](int value) { return qBound(-1000, value, 1000) / FullDeflection; };
    // The daemon's period is the time since its previous report.
    const double seconds = (motion.period > 0 && motion.period <= 1000 ? motion.period : 16) / 1000.0;
    const double x = axis(motion.x);
    const double y = axis(motion.y);
    const double z = axis(motion.z);

    navlib::value camera;
    navlib::value extents;
    if (readValue("view.affine", camera) != navlib::Ok || readValue("view.extents", extents) != navlib::Ok)
        return;
    const navlib::box box = std::get<navlib::box>(extents);
    const double width = box.max.x - box.min.x;
    const double height = box.max.y - box.min.y;

    // About one view width per second at full deflection; positive x moves
    // the view right, positive z down.
    if (x != 0 || z != 0) {
        // Row 3 holds the view's centre in scene units. With a visible width of 1000, x = 350 over
        // 16 ms adds 1 × 1000 × 0.016 = 16.
        navlib::matrix matrix = std::get<navlib::matrix>(camera);
        matrix(3, 0) += x * width * seconds;
        matrix(3, 1) += z * height * seconds;
        writeValue("view.affine", matrix);
    }
    // Pressing the cap down (negative y) zooms in, pulling it up zooms out,
    // about a factor 2 per second at full deflection.
    if (y != 0) {
        // For y = -350 over 16 ms the factor is 2^-0.016, about 0.989, so a visible width of 1000
        // shrinks to about 989.
        const double factor = std::pow(2.0, y * seconds);
        const double cx = (box.min.x + box.max.x) / 2;
        const double cy = (box.min.y + box.max.y) / 2;
        const double halfWidth = width * factor / 2;
        const double halfHeight = height * factor / 2;
        // The box was read before the pan, so its centre may be out of date. That does not undo
        // the pan, because SetViewExtents takes only the width from it.
        writeValue("view.extents", navlib::box{{cx - halfWidth, cy - halfHeight, 0}, {cx + halfWidth, cy + halfHeight, 0}});
    }
}

long SpaceMouseHandler::GetCoordinateSystem(navlib::matrix& matrix) const
{
    // Scene y grows downwards.
    matrix = navlib::matrix();
    matrix(1, 1) = -1;
    return navlib::Ok;
}

long SpaceMouseHandler::GetViewConstructionPlane(navlib::plane&) const
{
    return navlib::NotPermitted;
}

// Starts from the coordinate system, which also overwrites whatever the caller passed, then puts
// the scene point at the middle of the view into row 3, where SetCameraMatrix reads it back.
long SpaceMouseHandler::GetCameraMatrix(navlib::matrix& matrix) const
{
    const QPointF centre = view.mapToSceneF(QPointF((view.width() - 1) / 2, (view.height() - 1) / 2));
    GetCoordinateSystem(matrix);
    matrix(3, 0) = centre.x();
    matrix(3, 1) = centre.y();
    matrix(3, 2) = 0;
    matrix(3, 3) = 1;
    return navlib::Ok;
}

long SpaceMouseHandler::GetViewExtents(navlib::box& extents) const
{
    extents = toBox(view.mapToSceneF(QRectF(0, 0, view.width(), view.height())));
    return navlib::Ok;
}

long SpaceMouseHandler::GetViewFrustum(navlib::frustum&) const
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::GetViewFOV(double&) const
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::GetIsViewRotatable(unsigned& rotatable) const
{
    rotatable = 0;
    return navlib::Ok;
}

long SpaceMouseHandler::IsUserPivot(unsigned& userPivot) const
{
    userPivot = 0;
    return navlib::Ok;
}

long SpaceMouseHandler::GetPivotVisible(unsigned&) const
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::GetPivotPosition(navlib::point&) const
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::GetPointerPosition(navlib::point&) const
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::GetIsViewPerspective(unsigned& perspective) const
{
    perspective = 0;
    return navlib::Ok;
}

// Without a scene this still returns Ok, with a box of zero size at the origin.
long SpaceMouseHandler::GetModelExtents(navlib::box& extents) const
{
    extents = toBox(view.scene() ? view.scene()->sceneRect() : QRectF());
    return navlib::Ok;
}

long SpaceMouseHandler::GetIsSelectionEmpty(unsigned& empty) const
{
    // The cast gives null both for no scene and for a scene of another class; either counts as an
    // empty selection.
    const auto* scene = qobject_cast<GraphicsScene*>(view.scene());
    empty = !scene || scene->selectedItems().isEmpty() ? 1 : 0;
    return navlib::Ok;
}

long SpaceMouseHandler::GetSelectionExtents(navlib::box& extents) const
{
    const auto* scene = qobject_cast<GraphicsScene*>(view.scene());
    // NoData leaves the caller's box untouched, so an empty selection is not mistaken for a box of
    // zero size.
    if (!scene || scene->selectedItems().isEmpty())
        return navlib::NoData;
    extents = toBox(scene->selectionBounds());
    return navlib::Ok;
}

long SpaceMouseHandler::GetSelectionTransform(navlib::matrix&) const
{
    return navlib::NotImplemented;
}

long SpaceMouseHandler::GetHitLookAt(navlib::point&) const
{
    return navlib::NotPermitted;
}

// Accepted and dropped: the writer gets Ok and the view is not touched.
long SpaceMouseHandler::SetMotionFlag(bool)
{
    return navlib::Ok;
}

long SpaceMouseHandler::SetTransaction(long)
{
    return navlib::Ok;
}

long SpaceMouseHandler::SetCameraMatrix(const navlib::matrix& matrix)
{
    // The canvas only pans: rotation parts are ignored.
    view.centerOn(QPointF(matrix(3, 0), matrix(3, 1)));
    return navlib::Ok;
}

long SpaceMouseHandler::SetSelectionTransform(const navlib::matrix&)
{
    return navlib::NotPermitted;
}

// Only the ratio of widths matters; the height and position of the box are ignored, and the zoom
// is anchored at the current centre.
long SpaceMouseHandler::SetViewExtents(const navlib::box& extents)
{
    const QRectF visible = view.mapToSceneF(QRectF(0, 0, view.width(), view.height()));
    // Guards the division below, for instance while the view has no width yet.
    if (visible.width() <= 0)
        return navlib::Ok;
    view.setZoomAnchor(visible.center());
    // Positive when the requested width is smaller, which zooms in: 989 wanted of 1000 visible
    // gives 0.011. An unchanged width gives 0.
    view.zoom(1 - (extents.max.x - extents.min.x) / visible.width());
    return navlib::Ok;
}

long SpaceMouseHandler::SetViewFOV(double)
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::SetViewFrustum(const navlib::frustum&)
{
    return navlib::NotImplemented;
}

long SpaceMouseHandler::SetPivotPosition(const navlib::point&)
{
    return navlib::Ok;
}

long SpaceMouseHandler::SetPivotVisible(bool)
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::SetHitLookFrom(const navlib::point&)
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::SetHitDirection(const navlib::vector&)
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::SetHitAperture(double)
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::SetHitSelectionOnly(bool)
{
    return navlib::NotPermitted;
}

long SpaceMouseHandler::SetActiveCommand(std::string)
{
    return navlib::Ok;
}

// The lookup result is only logged; the same handler is made either way. The view owns it, so the
// caller must not delete it after the view is gone.
SpaceMouseHandler* setupSpaceMouseHandler(GraphicsView& view, ActionState* navigating)
{
    // The vendor's library is looked up at run time; where it is missing
    // (always on Linux) the free daemon's backend drives the same accessors.
    const bool libraryPresent = ::dlsym(RTLD_DEFAULT, "NlCreate") != nullptr;
    qDebug().noquote() << "3DConnexion NavLib exists:" << (libraryPresent ? "true" : "false");
    return new SpaceMouseHandler(view, navigating);
}
