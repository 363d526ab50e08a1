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

        /// <summary>The device id the call was given; -1 for a call that takes none (a
        /// refresh, a change of class).</summary>
        public int DeviceId { get; }

        /// <summary>The pipe number the call was given; null for a call without one.</summary>
        public int? Pipe { get; }

        /// <summary>A failure of <paramref name="function"/> called with this id and pipe.</summary>
        public QuelvixException(string function, int deviceId, int? pipe)
            : this(function, deviceId, pipe, Describe(function, deviceId, pipe))
        {
        }

        /// <summary>A failure of <paramref name="function"/> called with this id and pipe, with
        /// the message of a derived exception.</summary>
        protected QuelvixException(string function, int deviceId, int? pipe, string message)
            : base(message)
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

        // The call and where it was made, then what can make that call fail.
        private static string Describe(string function, int deviceId, int? pipe)
        {
            string text = function + " failed on device " + deviceId;
            if (pipe.HasValue)
                text += ", pipe " + pipe.Value;
            string? reasons = Facts.FailureReasons(function);
            return reasons == null ? text + "." : text + ": " + reasons + ".";
        }
    }
}
