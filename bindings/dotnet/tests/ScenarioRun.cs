// Carries out one thread scenario on simulated devices, step by step, as
// the grammar at the top of bindings/shared/thread_scenarios.txt says. A
// step that fails, or is not of the grammar, fails the run with its line.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Runtime.ExceptionServices;
using System.Threading;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    internal sealed class ScenarioRun
    {
        // How long "pending" waits, and how long the end of a run gives the
        // calls still running to end once data is in their pipes.
        private static readonly TimeSpan PendingBound = TimeSpan.FromSeconds(5);
        private static readonly TimeSpan CleanupBound = TimeSpan.FromSeconds(30);

        private readonly SimulatedDevices sim;
        private SimulatedDevice[] devices = new SimulatedDevice[0];
        private readonly Dictionary<string, Call> calls = new Dictionary<string, Call>();
        private readonly Dictionary<int, IDisposable> holds = new Dictionary<int, IDisposable>();
        private int ends;

        internal ScenarioRun(SimulatedDevices sim) { this.sim = sim; }

        internal void Run(Scenario scenario)
        {
            Exception failure = null;
            try
            {
                foreach (Step step in scenario.Steps)
                {
                    try
                    {
                        Do(step.Text.Split(new[] { ' ', '\t' }, StringSplitOptions.RemoveEmptyEntries));
                    }
                    catch (Exception e)
                    {
                        throw new AssertionException("line " + step.Line + " (" + step.Text + "): " + e.Message, e);
                    }
                }
                List<string> running = Running();
                if (running.Count > 0)
                    Assert.Fail("still running at the end of the scenario: " + string.Join(", ", running));
            }
            catch (Exception e)
            {
                failure = e;
            }
            EndEveryCall();
            List<string> left = Running();
            if (failure != null)
                ExceptionDispatchInfo.Capture(failure).Throw();
            if (left.Count > 0)
                Assert.Fail("calls that did not end: " + string.Join(", ", left));
        }

        private List<string> Running() => calls.Values.Where(c => !c.Ended).Select(c => c.Name).ToList();

        private void Do(string[] words)
        {
            switch (words[0])
            {
                case "devices":
                    Words(words, 2);
                    Plug(Count(words[1]));
                    return;
                case "pending":
                    Words(words, 2);
                    Pending(Count(words[1]));
                    return;
                case "after":
                    Words(words, 2);
                    Thread.Sleep(Seconds(words[1]));
                    return;
                case "put":
                    Words(words, 4);
                    Plugged(words[1]).PutPipeData(Pipe(words[2]), new byte[Count(words[3])]);
                    return;
                case "stop":
                    Words(words, 2);
                    Stop(Named(words[1]));
                    return;
            }
            if (words[0].EndsWith(":", StringComparison.Ordinal) && words.Length > 1)
            {
                Start(words[0].TrimEnd(':'), words.Skip(1).ToArray());
                return;
            }
            if (words.Length < 2)
                throw Unknown();
            Call call = Named(words[0]);
            switch (words[1])
            {
                case "ok":
                    Ok(call, words);
                    return;
                case "blocked":
                    Blocked(call, words);
                    return;
                case "waits":
                    Words(words, 3);
                    Assert.That(call.Done.WaitOne(Seconds(words[2])), Is.False, call.Name + " ended: " + call.Outcome());
                    return;
                case "ends":
                    Words(words, 4);
                    if (words[2] != "before")
                        throw Unknown();
                    EndsBefore(call, Named(words[3]));
                    return;
            }
            throw Unknown();
        }

        // ---- The steps ----

        private void Plug(int count)
        {
            devices = Enumerable.Range(0, count).Select(_ => sim.Plug()).ToArray();
            Assert.That(DeviceList.Refresh(), Is.EqualTo(Enumerable.Range(0, count)), "the devices' ids");
        }

        private void Pending(int count)
        {
            var deadline = DateTime.UtcNow + PendingBound;
            while (sim.Counts().InFlight != count)
            {
                if (DateTime.UtcNow > deadline)
                    Assert.Fail(sim.Counts().InFlight + " requests in flight, not " + count);
                Thread.Sleep(1);
            }
        }

        // "X ok [N] within S"
        private static void Ok(Call call, string[] words)
        {
            if (words.Length != 4 && words.Length != 5 || words[words.Length - 2] != "within")
                throw Unknown();
            EndsWithin(call, words[words.Length - 1]);
            Assert.That(call.Error, Is.Null, call.Name + " failed");
            if (words.Length == 5)
                Assert.That(call.Result, Is.EqualTo(Count(words[2])), call.Name + "'s bytes");
        }

        // "X blocked FUNCTION dD [pP] within S"
        private static void Blocked(Call call, string[] words)
        {
            if (words.Length != 6 && words.Length != 7 || words[words.Length - 2] != "within")
                throw Unknown();
            EndsWithin(call, words[words.Length - 1]);
            var blocked = call.Error as RefreshBlockedException;
            Assert.That(blocked, Is.Not.Null, call.Name + " ended with " + call.Outcome());
            int? pipe = words.Length == 7 ? Pipe(words[4]) : (int?)null;
            Assert.That(new object[] { blocked.Blocker.Function, blocked.Blocker.DeviceId, blocked.Blocker.Pipe },
                        Is.EqualTo(new object[] { words[2], Id(words[3]), pipe }), "the call " + call.Name + " names");
        }

        private static void EndsWithin(Call call, string seconds)
        {
            Assert.That(call.Done.WaitOne(Seconds(seconds)), Is.True, call.Name + " is still running");
        }

        private static void EndsBefore(Call first, Call second)
        {
            Assert.That(first.Ended && second.Ended, Is.True, "both have ended");
            Assert.That(first.EndOrder, Is.LessThan(second.EndOrder), first.Name + " ended after " + second.Name);
        }

        private static void Stop(Call poller)
        {
            poller.Stopping = true;
            Assert.That(poller.Done.WaitOne(TimeSpan.FromSeconds(30)), Is.True, poller.Name + " did not stop");
            Assert.That(poller.Error, Is.Null, poller.Name + " failed");
        }

        // ---- The calls, each on a thread of its own ----

        private sealed class Call
        {
            internal string Name;
            internal int Device = -1;
            internal int? Pipe;
            internal readonly ManualResetEvent Done = new ManualResetEvent(false);
            internal volatile bool Stopping;
            internal object Result;
            internal Exception Error;
            internal long EndOrder;
            internal bool Ended => Done.WaitOne(0);
            internal string Outcome() => Error != null ? Error.GetType().Name + ": " + Error.Message : "success";
        }

        // "X: CALL": the call is read here, so that one not of the grammar
        // fails its step, and made on a new thread.
        private void Start(string name, string[] words)
        {
            if (calls.ContainsKey(name))
                throw new FormatException("a second call named " + name);
            var call = new Call { Name = name };
            Func<object> body = Body(call, words);
            calls.Add(name, call);
            var thread = new Thread(() =>
            {
                try
                {
                    call.Result = body();
                }
                catch (Exception e)
                {
                    call.Error = e;
                }
                call.EndOrder = CallOrder.Numbered ? CallOrder.EndOfThisThreadsCall() : Interlocked.Increment(ref ends);
                call.Done.Set();
            }) { Name = name, IsBackground = true };
            thread.Start();
        }

        private Func<object> Body(Call call, string[] words)
        {
            switch (words[0])
            {
                case "read":
                {
                    Words(words, 5, 6);
                    Device device = On(call, words[1], words[2]);
                    int count = Count(words[3]);
                    TimeSpan timeout = Timeout(words, 4);
                    return () => device.Read(call.Pipe.Value, count, timeout).Length;
                }
                case "write":
                {
                    Words(words, 5, 6);
                    Device device = On(call, words[1], words[2]);
                    var data = new byte[Count(words[3])];
                    TimeSpan timeout = Timeout(words, 4);
                    return () => device.Write(call.Pipe.Value, data, timeout);
                }
                case "vendor-read":
                {
                    Words(words, 2);
                    Device device = On(call, words[1], null);
                    return () => (int)device.VendorRead();
                }
                case "hold":
                {
                    Words(words, 2);
                    Device device = On(call, words[1], null);
                    return () =>
                    {
                        IDisposable hold = device.Hold();
                        lock (holds)
                            holds.Add(device.Id, hold);
                        return null;
                    };
                }
                case "release":
                {
                    Words(words, 2);
                    Device device = On(call, words[1], null);
                    return () =>
                    {
                        IDisposable hold;
                        lock (holds)
                        {
                            if (!holds.TryGetValue(device.Id, out hold))
                                throw new InvalidOperationException("device " + device.Id + " is not held");
                            holds.Remove(device.Id);
                        }
                        hold.Dispose();
                        return null;
                    };
                }
                case "refresh":
                {
                    TimeSpan bound = Bound(words, 1);
                    return () => DeviceList.Refresh(bound);
                }
                case "set-class":
                {
                    if (words.Length < 2 || words[1] != "default")
                        throw Unknown();
                    TimeSpan bound = Bound(words, 2);
                    return () =>
                    {
                        DeviceList.SetClass(DeviceList.DefaultClass, bound);
                        return null;
                    };
                }
                case "poll":
                {
                    Words(words, 4, 5);
                    Device device = On(call, words[1], words[2]);
                    TimeSpan timeout = Timeout(words, 3);
                    return () =>
                    {
                        while (!call.Stopping)
                        {
                            try
                            {
                                device.Read(call.Pipe.Value, 1, timeout);
                            }
                            catch (QuelvixException)
                            {
                                // A read that failed counts as one that timed out.
                            }
                        }
                        return null;
                    };
                }
            }
            throw Unknown();
        }

        // The device (and pipe) a call is made on, kept for the end of the run.
        private Device On(Call call, string device, string pipe)
        {
            Plugged(device);
            call.Device = Id(device);
            call.Pipe = pipe == null ? (int?)null : Pipe(pipe);
            return new Device(call.Device);
        }

        // At the end, also of a failed run: no call outlives it. Pollers
        // stop, data in every pipe a call uses ends the reads, holds left
        // are released.
        private void EndEveryCall()
        {
            foreach (Call call in calls.Values)
                call.Stopping = true;
            var deadline = DateTime.UtcNow + CleanupBound;
            while (calls.Values.Any(c => !c.Ended) && DateTime.UtcNow < deadline)
            {
                foreach (Call call in calls.Values.Where(c => !c.Ended && c.Pipe.HasValue && c.Device < devices.Length))
                    devices[call.Device].PutPipeData(call.Pipe.Value, new byte[64]);
                calls.Values.FirstOrDefault(c => !c.Ended)?.Done.WaitOne(TimeSpan.FromMilliseconds(100));
            }
            lock (holds)
            {
                foreach (IDisposable hold in holds.Values)
                    hold.Dispose();
                holds.Clear();
            }
        }

        // ---- The words of a step ----

        private static FormatException Unknown() => new FormatException("not a step of the grammar");

        private static void Words(string[] words, int count, int orCount = -1)
        {
            if (words.Length != count && words.Length != orCount)
                throw Unknown();
        }

        private Call Named(string name)
        {
            Call call;
            if (!calls.TryGetValue(name, out call))
                throw new FormatException("no call named " + name);
            return call;
        }

        private SimulatedDevice Plugged(string word)
        {
            int id = Id(word);
            if (id >= devices.Length)
                throw new FormatException("no device " + word + " (" + devices.Length + " plugged)");
            return devices[id];
        }

        private static int Id(string word) => Prefixed("d", word);
        private static int Pipe(string word) => Prefixed("p", word);

        private static int Prefixed(string prefix, string word)
        {
            if (!word.StartsWith(prefix, StringComparison.Ordinal))
                throw new FormatException(word + " is not " + prefix + "N");
            return Count(word.Substring(prefix.Length));
        }

        private static int Count(string word) => int.Parse(word, NumberStyles.None, CultureInfo.InvariantCulture);

        private static TimeSpan Seconds(string word) =>
            TimeSpan.FromSeconds(double.Parse(word, NumberStyles.AllowDecimalPoint, CultureInfo.InvariantCulture));

        // "timeout S" or "no-limit" from words[at] on, the last words of the call.
        private static TimeSpan Timeout(string[] words, int at)
        {
            if (words.Length == at + 1 && words[at] == "no-limit")
                return System.Threading.Timeout.InfiniteTimeSpan;
            if (words.Length == at + 2 && words[at] == "timeout")
                return Seconds(words[at + 1]);
            throw Unknown();
        }

        // Nothing, or "bound S", from words[at] on.
        private static TimeSpan Bound(string[] words, int at)
        {
            if (words.Length == at)
                return System.Threading.Timeout.InfiniteTimeSpan;
            if (words.Length == at + 2 && words[at] == "bound")
                return Seconds(words[at + 1]);
            throw Unknown();
        }
    }
}
