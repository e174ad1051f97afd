#pragma once
// There is no native Apple sign-in on the desktop. The sign-in dialog asks for the
// instance; nothing more.

namespace kavarin {

class AppleSdk {
public:
    static AppleSdk& instance()
    {
        static AppleSdk sdk;
        return sdk;
    }
};

}  // namespace kavarin
