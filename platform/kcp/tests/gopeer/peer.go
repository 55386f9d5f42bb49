// Test peer for our KCP layer: a kcp-go session (no encryption, no FEC, so
// the datagrams are plain KCP segments) that first sends a greeting of its
// own pattern and then returns every byte it receives XOR 0x5A.
//
//	peer -listen            listens on 127.0.0.1:0, prints "PORT <n>", serves one session
//	peer -dial 127.0.0.1:P  dials P, prints "CONV <n>"
//
// The peer exits when its standard input closes, or after two minutes.
package main

import (
	"flag"
	"fmt"
	"net"
	"os"
	"time"

	kcp "github.com/xtaci/kcp-go"
)

func greeting(n int) []byte {
	b := make([]byte, n)
	for i := range b {
		b[i] = byte((i*7 + 3) % 251)
	}
	return b
}

func serve(s *kcp.UDPSession, hello int) {
	s.SetNoDelay(1, 10, 2, 1)
	s.SetWindowSize(128, 128)
	s.SetStreamMode(true)
	s.SetMtu(1400)
	if _, err := s.Write(greeting(hello)); err != nil {
		fmt.Fprintln(os.Stderr, "write:", err)
		os.Exit(3)
	}
	buf := make([]byte, 65536)
	for {
		n, err := s.Read(buf)
		if err != nil {
			return
		}
		for i := 0; i < n; i++ {
			buf[i] ^= 0x5A
		}
		if _, err := s.Write(buf[:n]); err != nil {
			return
		}
	}
}

func main() {
	listen := flag.Bool("listen", false, "listen on 127.0.0.1:0")
	dial := flag.String("dial", "", "address to dial")
	hello := flag.Int("hello", 65536, "greeting bytes sent first")
	flag.Parse()

	go func() {
		b := make([]byte, 1)
		for {
			if _, err := os.Stdin.Read(b); err != nil {
				os.Exit(0)
			}
		}
	}()
	go func() {
		time.Sleep(2 * time.Minute)
		os.Exit(4)
	}()

	if *listen {
		l, err := kcp.ListenWithOptions("127.0.0.1:0", nil, 0, 0)
		if err != nil {
			fmt.Fprintln(os.Stderr, "listen:", err)
			os.Exit(2)
		}
		fmt.Printf("PORT %d\n", l.Addr().(*net.UDPAddr).Port)
		s, err := l.AcceptKCP()
		if err != nil {
			fmt.Fprintln(os.Stderr, "accept:", err)
			os.Exit(2)
		}
		serve(s, *hello)
	} else {
		s, err := kcp.DialWithOptions(*dial, nil, 0, 0)
		if err != nil {
			fmt.Fprintln(os.Stderr, "dial:", err)
			os.Exit(2)
		}
		fmt.Printf("CONV %d\n", s.GetConv())
		serve(s, *hello)
	}
	select {}
}
