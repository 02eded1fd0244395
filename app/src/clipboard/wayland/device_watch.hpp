#pragma once
// A data-control device of one seat and the offers the compositor announces on it: which MIME
// types each offer has, and which offer is the regular selection now.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "clipboard/wayland/protocol_bindings.hpp"

namespace tarnwick::app::wayland {

template <class P>
class DeviceWatch {
public:
    struct OfferTypes {
        typename P::Offer* offer;
        std::vector<std::string> mime_types;
    };

    DeviceWatch(typename P::Manager* manager, wl_seat* seat) : device_(P::get_device(manager, seat))
    {
        P::listen(device_, &device_listener, this);
    }
    ~DeviceWatch()
    {
        for (auto& offer : offers_)
            P::destroy(offer->offer);
        if (device_ != nullptr)
            P::destroy(device_);
    }
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    typename P::Device* device() const { return device_; }
    // The regular selection as last announced; none when it is empty or not announced yet.
    const OfferTypes* selection() const { return selection_; }
    bool finished() const { return finished_; }

private:
    static void on_offer_type(void* data, typename P::Offer*, const char* mime_type)
    {
        static_cast<OfferTypes*>(data)->mime_types.emplace_back(mime_type);
    }

    static void on_data_offer(void* data, typename P::Device*, typename P::Offer* offer)
    {
        auto* self = static_cast<DeviceWatch*>(data);
        self->offers_.push_back(std::make_unique<OfferTypes>(OfferTypes{offer, {}}));
        P::listen(offer, &offer_listener, self->offers_.back().get());
    }

    // An offer the selection no longer names is of no more use: the compositor announces every
    // new selection with a new offer.
    static void on_selection(void* data, typename P::Device*, typename P::Offer* offer)
    {
        auto* self = static_cast<DeviceWatch*>(data);
        self->selection_ = nullptr;
        std::erase_if(self->offers_, [&](const std::unique_ptr<OfferTypes>& known) {
            if (known->offer == offer) {
                self->selection_ = known.get();
                return false;
            }
            P::destroy(known->offer);
            return true;
        });
    }

    static void on_primary_selection(void* data, typename P::Device*, typename P::Offer* offer)
    {
        // Only the regular clipboard is used; its offer is dropped at once.
        auto* self = static_cast<DeviceWatch*>(data);
        if (offer == nullptr || (self->selection_ != nullptr && self->selection_->offer == offer))
            return;
        std::erase_if(self->offers_, [&](const std::unique_ptr<OfferTypes>& known) {
            if (known->offer != offer)
                return false;
            P::destroy(known->offer);
            return true;
        });
    }

    static void on_finished(void* data, typename P::Device*)
    {
        auto* self = static_cast<DeviceWatch*>(data);
        self->finished_ = true;
        P::destroy(self->device_);
        self->device_ = nullptr;
    }

    static constexpr typename P::OfferListener offer_listener = {&DeviceWatch::on_offer_type};
    static constexpr typename P::DeviceListener device_listener = [] {
        if constexpr (P::has_primary_selection_event)
            return typename P::DeviceListener{&DeviceWatch::on_data_offer, &DeviceWatch::on_selection,
                                              &DeviceWatch::on_finished, &DeviceWatch::on_primary_selection};
        else
            return typename P::DeviceListener{&DeviceWatch::on_data_offer, &DeviceWatch::on_selection,
                                              &DeviceWatch::on_finished};
    }();

    typename P::Device* device_;
    std::vector<std::unique_ptr<OfferTypes>> offers_;
    const OfferTypes* selection_ = nullptr;
    bool finished_ = false;
};

}  // namespace tarnwick::app::wayland
