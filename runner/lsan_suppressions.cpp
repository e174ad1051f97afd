// Faults that belong to outside libraries (speech-dispatcher's client, FFmpeg inside Qt's
// media plugin, Chromium inside QtWebEngine, Mesa's software driver) and are not ours to
// mend; a sanitised build reports only our own.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libspeechd.so\n"
           "leak:libavutil.so\n"
           "leak:libavformat.so\n"
           "leak:libavcodec.so\n"
           "leak:libffmpegmediaplugin.so\n"
           "leak:libpulse.so\n"
           "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libQt6WebEngineCore.so\n"
           "leak:swrast_dri.so\n";
}

// Chromium frees some of its objects through a base of another size, which AddressSanitizer
// reports and aborts on as soon as a page loads; the check cannot be limited to one library.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
