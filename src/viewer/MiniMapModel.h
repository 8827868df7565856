#pragma once

#include "platform/map/AddressLookupRule.h"
#include "platform/map/MapCamera.h"
#include "platform/map/ReverseGeocoder.h"
#include "telemetry/TelemetrySample.h"

#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <span>
#include <vector>

class Scheduler;

// The viewer's mini-map state and its rules: the camera that follows the car (first a view of the
// event's position, then a 3-second zoom to the car, then a quick follow on every new sample) and
// the street and city of the car's position, looked up at most every 2 seconds and only where the
// street may have changed (AddressLookupRule), answers for places close by taken from those held.
// The user may take the camera: a pan or a turn leaves the car behind until recentre(); a zoom
// keeps following the car from the new distance.
//
// Lives on the GUI thread. The scheduler (its clock and its delays) is injected so tests run on
// virtual time. The scheduler and the geocoder are borrowed and must outlive the model (the
// geocoder's late answers are dropped once the model is gone). Emits changed() after any field
// changes.
class MiniMapModel : public QObject
{
    Q_OBJECT

  public:
    // The camera's moves: the map glides from where it was to `camera` over `duration` seconds.
    struct CameraMove {
        MapCamera camera;
        double duration = 0; // 0: at once
        bool easeInOut = false;
        double startedAt = 0;
    };

    MiniMapModel(ReverseGeocoder &geocoder, Scheduler &scheduler, QObject *parent = nullptr);

    // The route: positions of the samples whose latitude or longitude is not 0, in order (and that
    // are finite and in range; anything else is no position).
    static std::vector<GeoCoordinate> route(std::span<const TelemetrySample> telemetry);
    // The sample's position unless absent or (0, 0); else the event's when both are present and
    // not both 0; else none.
    static std::optional<GeoCoordinate> currentPosition(const std::optional<TelemetrySample> &sample,
                                                        std::optional<double> eventLatitude,
                                                        std::optional<double> eventLongitude);
    // What the geocoding step does now for `sample`: keep the labels (the 2 s and standing-still
    // gates, or the car is still near `lastCoord`), take the held answer of a place close by
    // (`held`: the places of the answers kept), or ask (AddressLookupRule).
    static AddressLookupRule::Decision geocodeDecision(double now, double lastGeocodeTime,
                                                       const std::optional<GeoCoordinate> &lastCoord,
                                                       const TelemetrySample &sample,
                                                       std::span<const GeoCoordinate> held = {});

    // The map appears: before the first zoom, look at the event's position from 1500 m, turned
    // to `heading` (the car's at the playhead, so the map points the way it drives).
    void viewShown(std::optional<double> eventLatitude, std::optional<double> eventLongitude,
                   double heading = 0);
    // A new sample at the playhead (not called for the value present when the view appears).
    void telemetryChanged(const std::optional<TelemetrySample> &sample);

    // The user's hands on a view of `viewSize` points showing `shown` (the camera on screen,
    // the automatic one included). A pan moves the ground by `delta` points with the pointer
    // and stops following the car; a zoom by `factor` (above 1: closer) keeps the ground under
    // `anchor` in place (following, it keeps the car in the middle and goes on following);
    // a turn by `degrees` (clockwise) turns the map about its middle and stops following.
    void pan(const MapCamera &shown, QPointF delta, QSizeF viewSize);
    void zoom(const MapCamera &shown, double factor, QPointF anchor, QSizeF viewSize);
    void rotate(const MapCamera &shown, double degrees);
    // Follows the car again from the usual distance: glides to `sample`'s position (else the
    // event's, else the automatic view).
    void recentre(const std::optional<TelemetrySample> &sample, std::optional<double> eventLatitude,
                  std::optional<double> eventLongitude);
    // The camera follows the car (no pan or turn since the last recentre).
    bool isFollowing() const { return m_following; }
    // The view differs from the plain follow camera (panned, turned or zoomed): a re-centre
    // brings it back.
    bool isAdjusted() const { return !m_following || m_followDistance != kFollowDistance; }

    static constexpr double kFollowDistance = 750;
    static constexpr double kRecentreSeconds = 0.4;
    static constexpr double kMinDistance = 120;
    static constexpr double kMaxDistance = 2.0e6;
    // The camera after the moves above (pure).
    static MapCamera panned(const MapCamera &camera, QPointF delta, QSizeF viewSize);
    static MapCamera zoomed(const MapCamera &camera, double factor, QPointF anchor, QSizeF viewSize);

    // State (the window's mini-map fields).
    std::optional<CameraMove> mapPosition() const { return m_position; } // none: automatic
    bool mapInitialized() const { return m_initialized; }
    bool mapZoomingIn() const { return m_zoomingIn; }
    std::optional<QString> mapStreetLabel() const { return m_street; }
    std::optional<QString> mapCityLabel() const { return m_city; }
    // Where the labels were last asked for or taken from a held answer.
    std::optional<GeoCoordinate> lastGeocodedCoord() const { return m_lastCoord; }
    double lastGeocodeTime() const { return m_lastGeocodeTime; }

    // The camera shown at `now` (the scheduler's clock), following the current move; none while
    // automatic.
    std::optional<MapCamera> cameraAt(double now) const;

  signals:
    void changed();

  private:
    void geocodeStep(const TelemetrySample &sample);
    void moveTo(const MapCamera &camera, double duration, bool ease);

    ReverseGeocoder &m_geocoder;
    Scheduler &m_scheduler;
    std::optional<CameraMove> m_position;
    std::optional<MapCamera> m_from;
    bool m_initialized = false;
    bool m_zoomingIn = false;
    std::optional<QString> m_street;
    std::optional<QString> m_city;
    std::optional<GeoCoordinate> m_lastCoord;
    double m_lastGeocodeTime = -1e300; // the distant past
    // The answers kept for reuse, oldest first (at most kHeldAnswers).
    struct HeldAnswer {
        std::optional<QString> street;
        std::optional<QString> city;
    };
    static constexpr size_t kHeldAnswers = 256;
    std::vector<GeoCoordinate> m_heldPlaces;
    std::vector<HeldAnswer> m_heldAnswers;
    bool m_following = true;
    double m_followDistance = kFollowDistance;
};
