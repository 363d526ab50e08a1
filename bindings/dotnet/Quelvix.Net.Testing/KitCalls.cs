// What every call of the kit shares: its status turned into an exception
// with the kit's own reason, and the lists it copies out by the rule "ask
// with size 0 to learn the size".
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Quelvix.Testing
{
    internal static class KitCalls
    {
        // Throws for a failed status: a mistake of the test is an argument
        // or state error, named by the kit's reason.
        internal static void Check(int status)
        {
            if (status == KitMethods.Ok)
                return;
            string reason = Marshal.PtrToStringAnsi(KitMethods.qvkit_last_error());
            switch (status)
            {
                case KitMethods.ArgumentError:
                case KitMethods.UnknownPath:
                    throw new ArgumentException(reason);
                case KitMethods.MemoryError:
                    throw new InsufficientMemoryException(reason);
                case KitMethods.FileError:
                    throw new System.IO.IOException(reason);
                case KitMethods.RecordingError:
                    throw new System.IO.InvalidDataException(reason);
                default:
                    throw new InvalidOperationException(reason);
            }
        }

        // A path as the kit takes it: a C string, so without a NUL inside.
        internal static string CheckPath(string path)
        {
            if (path == null)
                throw new ArgumentNullException(nameof(path));
            if (path.IndexOf('\0') >= 0)
                throw new ArgumentException("A path cannot hold a NUL character.", nameof(path));
            return path;
        }

        // A list function of the kit, with room for `capacity` items (0:
        // only the question); gives the status, and the count in `count`.
        internal delegate int Fill<T>(T[] room, uint capacity, out uint count);

        // Asks for the count, then fills room for that many. The list can
        // grow in between (requests end on the simulator's own thread): the
        // kit then says "too small" with the count it needs now, and the
        // fill is made again with that room. A fill is never made with
        // room for 0, which would be only a question, and nothing past the
        // room given is taken; a kit that breaks its count rule is an error,
        // not a reason to ask again.
        internal static T[] List<T>(Fill<T> fill)
        {
            uint count;
            Check(fill(new T[0], 0, out count));
            while (count > 0)
            {
                var room = new T[count];
                uint needed;
                int status = fill(room, count, out needed);
                if (status == KitMethods.TooSmall)
                {
                    if (needed <= count)
                        throw new InvalidOperationException("The test kit said room for " + count
                            + " items was too small, yet asked for " + needed + ".");
                    count = needed;
                    continue;
                }
                Check(status);
                if (needed > count)
                    throw new InvalidOperationException("The test kit reported " + needed
                        + " items in room for " + count + ".");
                if (needed < count)
                    Array.Resize(ref room, (int)needed);
                return room;
            }
            return new T[0];
        }

        // A text list: its lines, without the last empty one.
        internal static unsafe IReadOnlyList<string> Lines(Fill<byte> fill)
        {
            byte[] text = List(fill);
            int length = Array.IndexOf(text, (byte)0);
            if (length < 0)
                length = text.Length;
            string all = "";
            if (length > 0)
                fixed (byte* start = text)
                    all = Marshal.PtrToStringAnsi((IntPtr)start, length);
            var lines = new List<string>(all.Split('\n'));
            if (lines.Count > 0 && lines[lines.Count - 1].Length == 0)
                lines.RemoveAt(lines.Count - 1);
            return lines.AsReadOnly();
        }

        // Narrow strings of the kit are read as the paths were passed: the
        // system's ANSI code page on Windows, UTF-8 on Mono elsewhere.
        internal static unsafe string CString(byte* bytes, int room)
        {
            int length = 0;
            while (length < room && bytes[length] != 0)
                length++;
            return Marshal.PtrToStringAnsi((IntPtr)bytes, length);
        }
    }
}
