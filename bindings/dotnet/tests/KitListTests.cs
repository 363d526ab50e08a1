// The copy of the kit's lists (KitCalls.List, behind PipeData, Trace,
// TraceLines, VendorBlocks, Leftovers and Violations) against stand-ins of
// a list function: one that keeps the kit's count rule while the list
// changes between the calls, and one that breaks it.
using System;
using System.Collections.Generic;
using System.Linq;
using NUnit.Framework;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class KitListTests
    {
        // A list function over a list whose length is, at each call in
        // turn, the next of `lengths`, answering by the kit's rule: room for
        // 0 is only the question; room too small is "too small" and the
        // length; else the items, numbered from 1, and their count.
        private sealed class RacingList<T>
        {
            private readonly Queue<uint> lengths;
            private readonly Func<int, T> item;
            internal readonly List<uint> Capacities = new List<uint>();

            internal RacingList(uint[] lengths, Func<int, T> item)
            {
                this.lengths = new Queue<uint>(lengths);
                this.item = item;
            }

            internal int Fill(T[] room, uint capacity, out uint count)
            {
                Capacities.Add(capacity);
                Assert.That(room.Length, Is.GreaterThanOrEqualTo(capacity), "room for fewer items than the capacity given");
                Assert.That(lengths, Is.Not.Empty, "called again after " + string.Join(", ", Capacities));
                count = lengths.Dequeue();
                if (capacity == 0)
                    return KitMethods.Ok;
                if (capacity < count)
                    return KitMethods.TooSmall;
                for (int i = 0; i < count; i++)
                    room[i] = item(i + 1);
                return KitMethods.Ok;
            }
        }

        // The list's length at each call, and the capacities the calls are
        // made with: never room for 0 after the question.
        internal static readonly object[] Races =
        {
            new object[] { new uint[] { 0 }, new uint[] { 0 } },                  // empty: the question only
            new object[] { new uint[] { 3, 3 }, new uint[] { 0, 3 } },            // unchanged
            new object[] { new uint[] { 2, 5, 5 }, new uint[] { 0, 2, 5 } },      // grown in between
            new object[] { new uint[] { 1, 3, 4, 4 }, new uint[] { 0, 1, 3, 4 } },// grown twice
            new object[] { new uint[] { 3, 1 }, new uint[] { 0, 3 } },            // shrunk
            new object[] { new uint[] { 2, 0 }, new uint[] { 0, 2 } },            // emptied in between
            new object[] { new uint[] { 0, 4 }, new uint[] { 0 } },               // grown after an empty answer
        };

        private static void Race<T>(uint[] lengths, uint[] capacities, Func<int, T> item, Func<T, int> number)
        {
            var list = new RacingList<T>(lengths, item);
            T[] got = KitCalls.List<T>(list.Fill);
            Assert.That(list.Capacities, Is.EqualTo(capacities), typeof(T).Name + ": the capacities");
            int expected = capacities.Length == 1 ? 0 : (int)lengths[capacities.Length - 1];
            Assert.That(got.Select(number), Is.EqualTo(Enumerable.Range(1, expected)), typeof(T).Name + ": the items");
        }

        // For the bytes of the pipe data and the texts, the trace's records
        // and the vendor blocks alike.
        [TestCaseSource(nameof(Races))]
        public void AListThatChangesBetweenTheCallsIsCopiedAsItIsAtTheLast(uint[] lengths, uint[] capacities)
        {
            Race(lengths, capacities, i => (byte)i, b => b);
            Race(lengths, capacities, i => new KitMethods.TraceEntry { Size = (uint)i }, e => (int)e.Size);
            Race(lengths, capacities, i => new KitMethods.VendorBlock { Request = (uint)i }, b => (int)b.Request);
        }

        [Test]
        public void TheLinesOfAGrowingTextAreThoseOfTheLastCopy()
        {
            byte[][] texts = { Text("a\n"), Text("a\nb\n") };
            int call = 0;
            IReadOnlyList<string> lines = KitCalls.Lines((byte[] room, uint capacity, out uint count) =>
            {
                byte[] text = texts[Math.Min(call++, 1)];
                count = (uint)text.Length;
                if (capacity == 0)
                    return KitMethods.Ok;
                if (capacity < count)
                    return KitMethods.TooSmall;
                text.CopyTo(room, 0);
                return KitMethods.Ok;
            });
            Assert.That(lines, Is.EqualTo(new[] { "a", "b" }));
        }

        private static byte[] Text(string text) => text.Select(c => (byte)c).Concat(new byte[] { 0 }).ToArray();

        // Answers that break the count rule, after the question's: "too
        // small" without asking for more room, or more items than there
        // was room for. Each is an error at once, never a loop, and nothing
        // past the room is taken.
        internal static readonly object[] BrokenRules =
        {
            new object[] { 2u, KitMethods.TooSmall, 2u },
            new object[] { 3u, KitMethods.TooSmall, 1u },
            new object[] { 2u, KitMethods.TooSmall, 0u },
            new object[] { 2u, KitMethods.Ok, 3u },
        };

        [TestCaseSource(nameof(BrokenRules))]
        public void AKitThatBreaksTheCountRuleIsAnError(uint asked, int status, uint answered)
        {
            var capacities = new List<uint>();
            KitCalls.Fill<byte> broken = (byte[] room, uint capacity, out uint count) =>
            {
                capacities.Add(capacity);
                Assert.That(capacities, Has.Count.LessThanOrEqualTo(2), "asked again after " + string.Join(", ", capacities));
                count = capacity == 0 ? asked : answered;
                return capacity == 0 ? KitMethods.Ok : status;
            };
            var e = Assert.Throws<InvalidOperationException>(() => KitCalls.List(broken));
            StringAssert.Contains("test kit", e.Message);
            Assert.That(capacities, Is.EqualTo(new[] { 0u, asked }));
        }
    }
}
