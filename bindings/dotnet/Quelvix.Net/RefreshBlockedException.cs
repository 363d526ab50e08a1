// A refresh, a change of class or another call that runs alone did not
// run: a call without limit was under way, or one was still under way when
// the bound on its wait ran out. It changed nothing.
using System;
using System.Runtime.Serialization;

namespace Quelvix
{
    /// <summary>A refresh or a change of class did not run, and changed nothing: a call that
    /// waits without limit was under way (it never waits behind one), or a call was still
    /// under way when the bound on its wait ran out. <see cref="Blocker"/> names that call;
    /// try again once it has ended.</summary>
    [Serializable]
    public class RefreshBlockedException : QuelvixException
    {
        /// <summary>The call under way that kept it from running.</summary>
        public CallUnderWay Blocker { get; }

        /// <summary><paramref name="function"/> (Multi_Init for a refresh, Multi_SetGuid for a
        /// change of class) did not run because of <paramref name="blocker"/>. It takes no
        /// device: <see cref="QuelvixException.DeviceId"/> is -1.</summary>
        public RefreshBlockedException(string function, CallUnderWay blocker)
            : base(function, -1, null, Describe(function, blocker))
        {
            Blocker = blocker;
        }

        /// <summary>Deserialises.</summary>
        protected RefreshBlockedException(SerializationInfo info, StreamingContext context)
            : base(info, context)
        {
            Blocker = (CallUnderWay)info.GetValue(nameof(Blocker), typeof(CallUnderWay));
        }

        /// <summary>Serialises, with the call that kept it from running.</summary>
        public override void GetObjectData(SerializationInfo info, StreamingContext context)
        {
            base.GetObjectData(info, context);
            info.AddValue(nameof(Blocker), Blocker, typeof(CallUnderWay));
        }

        private static string Describe(string function, CallUnderWay blocker)
        {
            if (blocker == null)
                throw new ArgumentNullException(nameof(blocker));
            string why = blocker.WaitsWithoutLimit
                ? " waits without limit, and a call that runs alone never waits behind such a call"
                : " was still under way when the bound on the wait ran out";
            return function + " did not run, since it runs alone: " + blocker + why
                + ". Nothing was changed; it can run once that call has ended.";
        }
    }
}
