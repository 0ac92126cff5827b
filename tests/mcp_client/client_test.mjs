// Round trip of `tavrin mcp` with the official MCP TypeScript SDK client over stdio:
// initialize, list the tools and call each of the four.
//   node client_test.mjs <path of the tavrin binary>
// Exits 77 (skipped) only when the client's node_modules are not installed (npm ci).
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";

const here = new URL(".", import.meta.url).pathname;
if (!existsSync(join(here, "node_modules", "@modelcontextprotocol", "sdk"))) {
  console.log("SKIP: node_modules missing; run npm ci in tests/mcp_client");
  process.exit(77);
}
const binary = process.argv[2];
assert.ok(binary && existsSync(binary), `no tavrin binary at ${binary}`);

const { Client } = await import("@modelcontextprotocol/sdk/client/index.js");
const { StdioClientTransport } = await import("@modelcontextprotocol/sdk/client/stdio.js");

const kNoChromium = "no Chromium-family browser for PDF; print HTML was returned instead";
const markdown = "# Round trip\n\nSome *emphasis* & a [link](https://example.com).\n\n| a | b |\n|---|---|\n| 1 | 2 |\n";

let home;
let client;
let stderr = "";

before(async () => {
  home = mkdtempSync(join(tmpdir(), "tavrin-mcp-client-"));
  const transport = new StdioClientTransport({
    command: binary,
    args: ["mcp"],
    env: { PATH: process.env.PATH ?? "", HOME: home, TAVRIN_HOME: home },
    stderr: "pipe",
  });
  transport.stderr?.on("data", (chunk) => (stderr += chunk));
  client = new Client({ name: "tavrin-test-client", version: "1.0.0" });
  await client.connect(transport);
});

after(async () => {
  await client?.close();
  if (home) rmSync(home, { recursive: true, force: true });
});

function onlyText(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

async function call(name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120_000 });
  assert.equal(typeof result.isError, "boolean");
  return { text: onlyText(result), isError: result.isError };
}


function assertPrintPage(page) {
  assert.ok(page.startsWith('<!DOCTYPE html>\n<html lang="en">\n'), page.slice(0, 200));
  assert.match(page, /<title>tavrin<\/title>/);
  assert.match(page, /@page \{ size: A4; margin: 16mm; \}/);
  assert.match(page, /Round trip/);
}

function chromiumOnPath() {
  return (process.env.PATH ?? "")
    .split(delimiter)
    .some((dir) => ["chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "microsoft-edge", "msedge"]
      .some((name) => existsSync(join(dir, name))));
}

test("initialize reports the server and its tools capability", () => {
  assert.deepEqual(client.getServerVersion(), { name: "tavrin", version: "0.2.1" });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
});

test("tools/list gives the four tools in order with one schema", async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => [t.name, t.description]), [
    ["convert_to_docx", "Convert markdown to a DOCX file. The text is base64."],
    ["convert_to_pdf", "Convert markdown to PDF with a local browser, or print HTML if none is installed."],
    ["convert_to_html", "Convert markdown to a self-contained HTML page."],
    ["preview_markdown", "Render a live preview fragment."],
  ]);
  for (const t of tools) {
    assert.deepEqual(t.inputSchema, {
      type: "object",
      properties: { markdown: { type: "string" }, style: { type: "string" } },
      required: ["markdown"],
    });
  }
});

test("convert_to_docx returns a ZIP package in base64", async () => {
  const { text, isError } = await call("convert_to_docx", { markdown, style: "academic" });
  assert.equal(isError, false, text);
  assert.match(text, /^[A-Za-z0-9+/]+={0,2}$/);
  const bytes = Buffer.from(text, "base64");
  assert.deepEqual([...bytes.subarray(0, 4)], [0x50, 0x4b, 0x03, 0x04]);
  assert.ok(bytes.includes("word/document.xml"), "no word/document.xml in the package");
});

test("convert_to_pdf returns a PDF, or the print page when no browser is found", async () => {
  const { text, isError } = await call("convert_to_pdf", { markdown });
  if (!isError) {
    assert.equal(Buffer.from(text, "base64").subarray(0, 5).toString("latin1"), "%PDF-");
    return;
  }
  assert.ok(!chromiumOnPath(), `a browser is installed, yet: ${text.slice(0, 300)}`);
  assert.ok(text.startsWith(kNoChromium + "\n"), text.slice(0, 300));
  assertPrintPage(text.slice(kNoChromium.length + 1));
});

test("convert_to_html returns the print page", async () => {
  const { text, isError } = await call("convert_to_html", { markdown, style: "github" });
  assert.equal(isError, false, text);
  assertPrintPage(text);
});

test("preview_markdown returns the preview fragment, whatever the style", async () => {
  const plain = await call("preview_markdown", { markdown });
  assert.equal(plain.isError, false, plain.text);
  assert.match(plain.text, /Round trip/);
  assert.doesNotMatch(plain.text, /<html/);
  assert.deepEqual(await call("preview_markdown", { markdown, style: "compact" }), plain);
});

test("the server wrote nothing unexpected and stays up", async () => {
  await client.ping();
  assert.doesNotMatch(stderr, /parse error|method not found/);
});
