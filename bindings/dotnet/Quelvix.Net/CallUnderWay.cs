// A call of the library while it is under way, as the thread rules see it:
// what a refresh that cannot run names as the call that holds it.
using System;

namespace Quelvix
{
    /// <summary>A call of the library that was under way: the one that kept a refresh or a
    /// change of class from running (<see cref="RefreshBlockedException.Blocker"/>).</summary>
    [Serializable]
    public sealed class CallUnderWay
    {
        /// <summary>A call of <paramref name="function"/> on a device and pipe.</summary>
        public CallUnderWay(string function, int? deviceId, int? pipe, bool waitsWithoutLimit)
        {
            Function = function ?? throw new ArgumentNullException(nameof(function));
            DeviceId = deviceId;
            Pipe = pipe;
            WaitsWithoutLimit = waitsWithoutLimit;
        }

        /// <summary>The library function, e.g. "Multi_ReadData".</summary>
        public string Function { get; }

        /// <summary>The device id the call was given; null for a call that takes none (another
        /// refresh, which runs alone).</summary>
        public int? DeviceId { get; }

        /// <summary>The pipe number the call was given; null for a call without one.</summary>
        public int? Pipe { get; }

        /// <summary>Whether the call waits without limit: a transfer given
        /// <see cref="System.Threading.Timeout.InfiniteTimeSpan"/>.</summary>
        public bool WaitsWithoutLimit { get; }

        /// <summary>"Multi_ReadData on device 0, pipe 1" and the like.</summary>
        public override string ToString()
        {
            string text = Function;
            if (DeviceId.HasValue)
                text += " on device " + DeviceId.Value;
            if (Pipe.HasValue)
                text += ", pipe " + Pipe.Value;
            return text;
        }
    }
}
