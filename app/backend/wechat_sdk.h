#pragma once
// There is no native WeChat sign-in kit on the desktop: WeChat sign-in runs through the QR
// sign-in of the account service. The sign-in dialog asks for the instance; nothing more.

namespace kavarin {

class WechatSdk {
public:
    static WechatSdk& instance()
    {
        static WechatSdk sdk;
        return sdk;
    }
};

}  // namespace kavarin
