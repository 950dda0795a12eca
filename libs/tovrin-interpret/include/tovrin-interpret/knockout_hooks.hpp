#pragma once

#include "tovrin-interpret/device.hpp"
#include "tovrin-interpret/path.hpp"

#include <functional>

// What a device that keeps knockout layers is asked by the form and image
// steps of the loop. Devices without these calls draw knockout groups as
// plain groups (a non-isolated one in a single run of its content).
namespace tovrin::interpret {

// Runs a form's content once more on the device (with its own save, the
// visibility stack put back as it was at the form's entry).
using ContentRerun = std::function<void()>;

template <typename D>
concept TakesKnockoutGroups = requires(D& device, const D& const_device, const InterpPath& box,
                                       const ContentRerun& run, const InterpImage& image, const Matrix& m) {
  // Inside a knockout layer and not erasing a footprint: a group drawn
  // here first erases what it covers.
  { const_device.knockout_child() } -> std::convertible_to<bool>;
  // Erases a form's footprint (its content run with every draw erasing)
  // inside `box`, a device-space path of its bounding box.
  device.erase_form_footprint(box, run);
  // A non-isolated knockout group with plain compositing: one run of the
  // content per blend mode met, each in a knockout layer of its own.
  device.draw_knockout_passes(box, run);
  // Makes the group layer just pushed a knockout layer.
  device.mark_knockout_layer();
  // A plain image inside a knockout layer clears its quadrilateral first.
  device.erase_image_footprint(image, m);
};

}  // namespace tovrin::interpret
