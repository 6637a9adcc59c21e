#pragma once

#include "app/view/navlib.h"

#include <QObject>

#include <functional>
#include <string>

class ActionState;
class GraphicsView;
class SpnavConnection;
struct SpnavMotion;

// Pans and zooms the canvas from a 3D mouse. The handler answers the
// navigation accessors a 3D-mouse backend reads and writes by property name
// ("view.affine", "view.extents", "selection.extents", ...): the canvas is an
// orthographic, non-rotatable view, so rotation, field of view, frustum,
// pivot and hit-testing requests are declined. On Linux the backend is the
// free 3D-mouse daemon: each motion report reads the camera and the extents
// and writes them back moved and scaled, as the vendor's library would. The
// connection is open only while canvas navigation is enabled.
class SpaceMouseHandler : public QObject
{
    Q_OBJECT

public:
    SpaceMouseHandler(GraphicsView& view, ActionState* navigating);
    ~SpaceMouseHandler() override;

    // The dispatch a backend calls: the accessor that answers to the
    // property name, with the value in its type.
    long readValue(const std::string& property, navlib::value& value);
    long writeValue(const std::string& property, const navlib::value& value);

    bool isConnected() const;
    SpnavConnection* getConnection() const { return connection; }

    // One report of the daemon turned into a pan and a zoom.
    void applyMotion(const SpnavMotion& motion);

    long GetCoordinateSystem(navlib::matrix& matrix) const;
    long GetViewConstructionPlane(navlib::plane& plane) const;
    long GetCameraMatrix(navlib::matrix& matrix) const;
    long GetViewExtents(navlib::box& extents) const;
    long GetViewFrustum(navlib::frustum& frustum) const;
    long GetViewFOV(double& fov) const;
    long GetIsViewRotatable(unsigned& rotatable) const;
    long IsUserPivot(unsigned& userPivot) const;
    long GetPivotVisible(unsigned& visible) const;
    long GetPivotPosition(navlib::point& position) const;
    long GetPointerPosition(navlib::point& position) const;
    long GetIsViewPerspective(unsigned& perspective) const;
    long GetModelExtents(navlib::box& extents) const;
    long GetIsSelectionEmpty(unsigned& empty) const;
    long GetSelectionExtents(navlib::box& extents) const;
    long GetSelectionTransform(navlib::matrix& matrix) const;
    long GetHitLookAt(navlib::point& position) const;

    long SetMotionFlag(bool motion);
    long SetTransaction(long transaction);
    long SetCameraMatrix(const navlib::matrix& matrix);
    long SetSelectionTransform(const navlib::matrix& matrix);
    long SetViewExtents(const navlib::box& extents);
    long SetViewFOV(double fov);
    long SetViewFrustum(const navlib::frustum& frustum);
    long SetPivotPosition(const navlib::point& position);
    long SetPivotVisible(bool visible);
    long SetHitLookFrom(const navlib::point& position);
    long SetHitDirection(const navlib::vector& direction);
    long SetHitAperture(double aperture);
    long SetHitSelectionOnly(bool selectionOnly);
    long SetActiveCommand(std::string command);

private:
    void navigatingChanged();

    GraphicsView& view;
    ActionState* navigating;
    SpnavConnection* connection = nullptr;
};

// Looks for the vendor's navigation library (absent on Linux, which the
// debug log records) and makes the handler with the daemon's backend.
SpaceMouseHandler* setupSpaceMouseHandler(GraphicsView& view, ActionState* navigating);
