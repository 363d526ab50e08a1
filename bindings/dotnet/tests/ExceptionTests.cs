using System;
using System.IO;
using System.Runtime.Serialization.Formatters.Binary;
using NUnit.Framework;
using Quelvix;

namespace Quelvix.Tests
{
    [TestFixture]
    public class ExceptionTests
    {
        private static T RoundTrip<T>(T exception) where T : Exception
        {
            var formatter = new BinaryFormatter();
            using (var stream = new MemoryStream())
            {
                formatter.Serialize(stream, exception);
                stream.Position = 0;
                return (T)formatter.Deserialize(stream);
            }
        }

        // The message holds the reasons of bindings/shared/failures.txt for
        // its function; a function without a line there names the call only.
        [TestCase("Multi_ReadData", 3, 2)]
        [TestCase("Multi_OpenDev", 0, null)]
        [TestCase("Multi_Vender_FlushBuffer", 7, -1)]
        [TestCase("Multi_CloseDev", 1, null)]
        public void AFailureSurvivesSerialisationWithItsCallAndReasons(string function, int id, int? pipe)
        {
            var copy = RoundTrip(new QuelvixException(function, id, pipe));
            Assert.That(new object[] { copy.Function, copy.DeviceId, copy.Pipe }, Is.EqualTo(new object[] { function, id, pipe }));
            string where = function + " failed on device " + id + (pipe.HasValue ? ", pipe " + pipe : "");
            string reasons = Facts.FailureReasons(function);
            Assert.That(copy.Message, Is.EqualTo(reasons == null ? where + "." : where + ": " + reasons + "."));
        }

        [Test]
        public void ABlockedRefreshSurvivesSerialisationWithTheCallThatHeldIt()
        {
            var blocked = new RefreshBlockedException("Multi_Init", new CallUnderWay("Multi_WriteData", 4, 2, true));
            var copy = RoundTrip<QuelvixException>(blocked) as RefreshBlockedException;
            Assert.That(copy, Is.Not.Null);
            Assert.That(new object[] { copy.Function, copy.DeviceId, copy.Pipe, copy.Message },
                        Is.EqualTo(new object[] { "Multi_Init", -1, null, blocked.Message }));
            Assert.That(new object[] { copy.Blocker.Function, copy.Blocker.DeviceId, copy.Blocker.Pipe, copy.Blocker.WaitsWithoutLimit },
                        Is.EqualTo(new object[] { "Multi_WriteData", 4, 2, true }));
            Assert.That(copy.Blocker.ToString(), Is.EqualTo("Multi_WriteData on device 4, pipe 2"));
        }
    }
}
