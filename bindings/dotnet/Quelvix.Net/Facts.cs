// The facts of include/quelvix.h and bindings/shared/failures.txt, written
// by bindings/shared/generate.py: edit those, not this file.
namespace Quelvix
{
    internal static class Facts
    {
        internal const int VersionMajor = 1;
        internal const int VersionMinor = 1;
        internal const int VersionPatch = 0;
        internal const int MaxDevices = 127;
        internal const int HeldHandles = 1024;
        internal const int MaxPathLength = 255;
        internal const uint Infinite = 0xFFFFFFFF;
        internal const int ControlTimeoutMs = 1000;
        internal const string DefaultClass = "77F49320-16EF-11D2-AD51-006097B514DD";
        internal const uint DefaultClassW0 = 0x77F49320;
        internal const uint DefaultClassW1 = 0x11D216EF;
        internal const uint DefaultClassW2 = 0x600051AD;
        internal const uint DefaultClassW3 = 0xDD14B597;

        // Why each function can fail, by name; null for a function without a line.
        internal static string? FailureReasons(string function)
        {
            switch (function)
            {
                case "Multi_ReadData":
                    return "no listed device has this id (refresh the list), the pipe did not open, the driver failed the read, or it did not complete within the time-out; the pipe has been reset, and bytes waiting in it may be lost";
                case "Multi_WriteData":
                    return "no listed device has this id (refresh the list), the pipe did not open, the driver failed the write, or it did not complete within the time-out; the pipe has been reset, and how much of the data reached the device is unknown";
                case "Multi_OpenDev":
                    return "no listed device has this id (refresh the list), the device did not open (gone, in use, or access refused), or 1024 other ids hold handles already";
                case "Multi_Vender_ScanOrPrint":
                    return "no listed device has this id (refresh the list), the device did not open, the driver failed the request, or it took over 1000 ms";
                case "Multi_Vender_E2prom":
                    return "no listed device has this id (refresh the list), the device did not open, the driver failed the request, or it took over 1000 ms";
                case "Multi_Vender_Read":
                    return "no listed device has this id (refresh the list), the device did not open, the driver failed the request, or it took over 1000 ms";
                case "Multi_Vender_FlushBuffer":
                    return "no listed device has this id (refresh the list), the device did not open, the count request failed or took over 1000 ms, or reading the waiting bytes failed or took over 1000 ms (then the pipe has been reset)";
                default:
                    return null;
            }
        }
    }
}
