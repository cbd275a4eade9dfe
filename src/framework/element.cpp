/*
 * Builds elements of each kind and gives them copy-on-write access to their shared listener and
 * kind-specific data, so copies of an element never see each other's edits. Each factory sets the
 * kind and fills only the fields that kind reads. ScrollHandle's methods read and write a position
 * that all its copies share; item requests are only stored here.
 */
#include "framework/element.h"

#include "framework/scroll_internal.h"

namespace ui {

// Allocates on first use; when another copy of the element still shares the block (use_count above
// 1), clones it before handing it out. Example: after `f = e`, `f.on_click(...)` gives f its own
// copy and leaves e's handler untouched.
Interactivity& Element::interact() {
    if (!interactivity)
        interactivity = std::make_shared<Interactivity>();
    else if (interactivity.use_count() > 1)
        interactivity = std::make_shared<Interactivity>(*interactivity);
    return *interactivity;
}

Payload& Element::data() {
    if (!payload)
        payload = std::make_shared<Payload>();
    else if (payload.use_count() > 1)
        payload = std::make_shared<Payload>(*payload);
    return *payload;
}

Element text(std::string content) {
    Element e;
    e.kind = ElementKind::Text;
    e.text = std::move(content);
    return e;
}

Element picture(Picture pic) {
    Element e;
    e.kind = ElementKind::Picture;
    e.data().picture = std::move(pic);
    return e;
}

Element picture(std::shared_ptr<PictureCache> cache, std::string source) {
    Element e;
    e.kind = ElementKind::Picture;
    e.data().picture_cache = std::move(cache);
    e.data().picture_source = std::move(source);
    return e;
}

Element canvas(CanvasPaint paint) {
    Element e;
    e.kind = ElementKind::Canvas;
    e.data().paint = std::move(paint);
    return e;
}

Element view(AnyView v) {
    Element e;
    e.kind = ElementKind::View;
    e.data().view = std::move(v);
    return e;
}

// Clips both axes, so rows past the viewport edges stay hidden.
Element list(std::string id, ScrollHandle scroll, std::size_t row_count, float row_height, RowRenderer rows) {
    Element e;
    e.kind = ElementKind::List;
    e.element_id = std::move(id);
    e.style.clip_x = e.style.clip_y = true;
    auto& d = e.data();
    d.list_scroll = std::move(scroll);
    d.row_count = row_count;
    d.row_height = row_height;
    d.rows = std::move(rows);
    return e;
}

// All four insets at 0 stretch the layer over its containing box.
Element deferred(Element child) {
    Element e;
    e.kind = ElementKind::Deferred;
    e.style.position = Position::Absolute;
    e.style.top = e.style.right = e.style.bottom = e.style.left = ui::px(0);
    e.children.push_back(std::move(child));
    return e;
}

// Unlike `deferred`, no insets are set, so the content sets the size.
Element floating(Element child) {
    Element e;
    e.kind = ElementKind::Deferred;
    // Sized by its content and placed after layout (layout.cpp).
    e.style.position = Position::Absolute;
    e.data().floating = true;
    e.children.push_back(std::move(child));
    return e;
}

ScrollHandle::ScrollHandle() : state_(std::make_shared<State>()) {}
float ScrollHandle::offset() const { return state_->offset; }
// Only the lower bound is applied here: -5 stores 0.
void ScrollHandle::set_offset(float y) { state_->offset = std::max(0.0f, y); }
float ScrollHandle::viewport_height() const { return state_->viewport; }
float ScrollHandle::content_height() const { return state_->content; }
// Both request methods overwrite the same two fields, so the last call before layout wins.
void ScrollHandle::scroll_to_item(std::size_t index) {
    state_->pending_item = index;
    state_->pending_centered = false;
}
void ScrollHandle::scroll_to_item_centered(std::size_t index) {
    state_->pending_item = index;
    state_->pending_centered = true;
}

}  // namespace ui
