#pragma once
// The frame of every dialog: backdrop, keyboard and pointer rules, and the question about unsaved
// changes. A Modal object lives exactly as long as its dialog is shown.
#include "logic/host.hpp"
#include "logic/lifetime.hpp"
#include "logic/vnode.hpp"
#include "screens/modal/menu_reporter.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::ui {

struct ModalProps {
    std::string title;
    std::function<void()> on_close;
    std::function<void()> on_save; // optional
    bool dirty = false;
    bool urgent = false;
};

// The rule for Enter saving a dialog: not while a control has the key.
bool enter_accepts(std::string_view tag);

class Modal {
public:
    Modal(Host& host, MenuReporter* reporter);
    ~Modal();
    Modal(const Modal&) = delete;
    Modal& operator=(const Modal&) = delete;

    VNode render(const ModalProps& props, std::vector<VNode> body, VNode head = nothing());
    const std::string& element_id() const { return id_; }

private:
    void ask_to_close(const ModalProps& props);

    Host& host_;
    MenuReporter* reporter_;
    Lifetime life_;
    std::string id_;
    bool discard_open_ = false;
    bool press_on_backdrop_ = false;
};

struct ConfirmProps {
    std::string title;
    std::string text;
    std::string action;
    std::optional<std::string> error;
    std::function<void()> on_confirm;
    std::function<void()> on_close;
};

class Confirm {
public:
    Confirm(Host& host, MenuReporter* reporter) : modal_(host, reporter) {}
    VNode render(const ConfirmProps& props);

private:
    Modal modal_;
};

} // namespace tarnwick::ui
