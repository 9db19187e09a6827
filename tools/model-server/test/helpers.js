// Small helpers the model server's tests share.
import net from "node:net";

// Polls a condition every 20 ms for at most limitMs.
export async function waitFor(condition, limitMs = 10000) {
    for (const start = Date.now(); !condition(); ) {
        if (Date.now() - start > limitMs)
            throw new Error("condition not met in time");
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
}

// A port nothing listens on now: bind port 0, read the port, let it go.
export function freePort() {
    return new Promise((resolve, reject) => {
        const probe = net.createServer().listen(0, "127.0.0.1", () => {
            const {port} = probe.address();
            probe.close(() => resolve(port));
        });
        probe.on("error", reject);
    });
}
