// One rule for the ids and the paths of every member that takes one: a
// negative id names no device, and a path cannot hold a NUL (the C string
// it is passed as would end there); both are refused before any call.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class ArgumentTests : WithSimulatedDevices
    {
        // Every public member of both assemblies with a parameter of this
        // name and type, as "Type.Member".
        private static IEnumerable<string> MembersTaking(string name, Type type) =>
            new[] { typeof(Device).Assembly, typeof(SimulatedDevices).Assembly }
                .SelectMany(a => a.GetExportedTypes())
                .Where(t => !typeof(Exception).IsAssignableFrom(t) && t != typeof(CallUnderWay))
                .SelectMany(t => t.GetMembers(BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static | BindingFlags.DeclaredOnly))
                .OfType<MethodBase>()
                .Where(m => m.GetParameters().Any(p => p.Name == name && p.ParameterType == type))
                .Select(m => m.DeclaringType.Name + "." + m.Name + "(" +
                             string.Join(", ", m.GetParameters().Select(p => p.Name)) + ")");

        // The members that take a device id, each as a call with that id.
        private static readonly Dictionary<string, Action<int>> WithAnId = new Dictionary<string, Action<int>>
        {
            { "Device..ctor(id)", id => new Device(id) },
        };

        [Test]
        public void EveryMemberThatTakesAnIdIsInTheTable()
        {
            Assert.That(MembersTaking("id", typeof(int)), Is.EquivalentTo(WithAnId.Keys));
        }

        [TestCase(-1)]
        [TestCase(-2)]
        [TestCase(int.MinValue)]
        public void ANegativeIdIsRefusedBeforeAnyCall(int id)
        {
            Plugged(1);
            foreach (var member in WithAnId)
            {
                var e = Assert.Throws<ArgumentOutOfRangeException>(() => member.Value(id), member.Key);
                Assert.That(e.ParamName, Is.EqualTo("id"), member.Key);
            }
            Assert.That(Sim.TraceLines(), Is.Empty);
        }

        // The members that take a path (a device's, or a recording's file),
        // each as a call with that path; an overload is a row of its own.
        private List<KeyValuePair<string, Action<string>>> WithAPath() => new List<KeyValuePair<string, Action<string>>>
        {
            Row("SimulatedDevices.Plug(path, interfaceClass)", path => Sim.Plug(path)),
            Row("SimulatedDevices.Replay(path, strict, timeFactor)", path => SimulatedDevices.Replay(path)),
            Row("SimulatedDevices.Replay(path, match, timeFactor)", path => SimulatedDevices.Replay(path, ReplayMatch.WriteLength)),
            Row("SimulatedDevices.CheckRecording(path)", path => SimulatedDevices.CheckRecording(path)),
            Row("Recording..ctor(path)", path => new Recording(path)),
            Row("Recording..ctor(path, mode, redact)", path => new Recording(path, RecordMode.Append, "serials")),
        };

        private static KeyValuePair<string, Action<string>> Row(string member, Action<string> call) =>
            new KeyValuePair<string, Action<string>>(member, call);

        [Test]
        public void EveryMemberThatTakesAPathIsInTheTable()
        {
            Assert.That(MembersTaking("path", typeof(string)), Is.EquivalentTo(WithAPath().Select(row => row.Key)));
        }

        // Were the path passed, the kit would take it up to the NUL, and a
        // device of the default class would be listed.
        [TestCase("a\0b")]
        [TestCase("\0")]
        [TestCase(@"\\?\usb#vid_1234&pid_5678#0001#{77f49320-16ef-11d2-ad51-006097b514dd}" + "\0")]
        public void APathWithANulIsRefusedBeforeAnyCall(string path)
        {
            foreach (var member in WithAPath())
            {
                var e = Assert.Throws<ArgumentException>(() => member.Value(path), member.Key);
                Assert.That(e.ParamName, Is.EqualTo("path"), member.Key);
            }
            Assert.That(DeviceList.Refresh(), Is.Empty, "a device was plugged");
        }
    }
}
