// The one exception of a failed library call. The library reports a failure
// as -1 with no reason; the exception names the call, the device and the
// pipe, and lists what can make that call fail.
using System;
using System.IO;
using System.Runtime.Serialization;

namespace Quelvix
{
    /// <summary>A library call failed. The library gives no reason; the message lists
    /// what can make the call fail.</summary>
    [Serializable]
    public class QuelvixException : IOException
    {
        /// <summary>The library function that failed, e.g. "Multi_ReadData".</summary>
        public string Function { get; }

        /// <summary>The device id the call was given.</summary>
        public int DeviceId { get; }

        /// <summary>The pipe number the call was given; null for a call without one.</summary>
        public int? Pipe { get; }

        /// <summary>A failure of <paramref name="function"/> called with this id and pipe.</summary>
        public QuelvixException(string function, int deviceId, int? pipe)
            : base(Describe(function, deviceId, pipe))
        {
            Function = function;
            DeviceId = deviceId;
            Pipe = pipe;
        }

        /// <summary>Deserialises.</summary>
        protected QuelvixException(SerializationInfo info, StreamingContext context)
            : base(info, context)
        {
            Function = info.GetString(nameof(Function));
            DeviceId = info.GetInt32(nameof(DeviceId));
            Pipe = (int?)info.GetValue(nameof(Pipe), typeof(int?));
        }

        /// <summary>Serialises, with the function, the id and the pipe.</summary>
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            info.AddValue(nameof(Function), Function);
            info.AddValue(nameof(DeviceId), DeviceId);
            info.AddValue(nameof(Pipe), Pipe, typeof(int?));
        }

        private static string Describe(string function, int deviceId, int? pipe)
        {
            string where = " on device " + deviceId;
            if (pipe.HasValue)
                where += ", pipe " + pipe.Value;
            return function + " failed" + where + ": " + Reasons(function);
        }

        // What the library's header gives as the causes of -1, per call.
        private static string Reasons(string function)
        {
            const string device = "no listed device has this id (refresh the list), the device did not open";
            switch (function)
            {
                case "Multi_ReadData":
                    return "no listed device has this id (refresh the list), the pipe did not open, "
                        + "the driver failed the read, or it did not complete within the time-out; "
                        + "the pipe has been reset, and bytes waiting in it may be lost.";
                case "Multi_WriteData":
                    return "no listed device has this id (refresh the list), the pipe did not open, "
                        + "the driver failed the write, or it did not complete within the time-out; "
                        + "the pipe has been reset, and how much of the data reached the device is unknown.";
                case "Multi_OpenDev":
                    return device + " (gone, in use, or access refused), "
                        + "or 1024 other ids hold handles already.";
                case "Multi_Vender_FlushBuffer":
                    return device + ", the count request failed or took over 1000 ms, "
                        + "or reading the waiting bytes failed or took over 1000 ms (then the pipe has been reset).";
                default:
                    return device + ", the driver failed the request, or it took over 1000 ms.";
            }
        }
    }
}
