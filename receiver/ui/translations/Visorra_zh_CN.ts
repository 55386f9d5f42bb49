<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>RyHomeWidget</name>
    <message>
        <source>The LAN is not connected. Please check the network connection</source>
        <translation>局域网未连接，请检查网络连接</translation>
    </message>
    <message>
        <source>Connecting to this computer&apos;s casting service, please wait...</source>
        <translation>正在连接本机投屏服务，请稍候…</translation>
    </message>
    <message>
        <source>Reconnecting to this computer&apos;s casting service, please wait...</source>
        <translation>正在重新连接本机投屏服务，请稍候…</translation>
    </message>
    <message>
        <source>%1 port %2 is in use by another program
Casting starts once the port is free</source>
        <translation>%1 端口 %2 已被其他程序占用
投屏将在端口空出后开始</translation>
    </message>
    <message>
        <source>The current device is using Ethernet, please make sure that the sender and the current device are in the same LAN</source>
        <translation>当前设备正在使用有线网络，
请确保发送端与本机在同一局域网</translation>
    </message>
</context>
<context>
    <name>RyAirCodeWidget</name>
    <message>
        <source>Connecting...</source>
        <translation>连接中…</translation>
    </message>
</context>
<context>
    <name>RyAirSettingWidget</name>
    <message>
        <source>10minute</source>
        <translation>10分钟</translation>
    </message>
    <message>
        <source>20minute</source>
        <translation>20分钟</translation>
    </message>
    <message>
        <source>30minute</source>
        <translation>30分钟</translation>
    </message>
    <message>
        <source>big</source>
        <translation>大</translation>
    </message>
    <message>
        <source>small</source>
        <translation>小</translation>
    </message>
    <message>
        <source>close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>RyAirAboutWidget</name>
    <message>
        <source>submit sussess</source>
        <translation>提交成功</translation>
    </message>
    <message>
        <source>submit failed</source>
        <translation>提交失败</translation>
    </message>
    <message>
        <source>It is the latest version!</source>
        <translation>已是最新版本！</translation>
    </message>
    <message>
        <source>The update service could not be asked for a new version</source>
        <translation>未能连接升级服务，无法检查新版本</translation>
    </message>
    <message>
        <source>The update service refused the check for a new version</source>
        <translation>升级服务拒绝了检查请求，无法检查新版本</translation>
    </message>
    <message>
        <source>No update service is set up: no new version can be looked for</source>
        <translation>未设置升级服务，无法检查新版本</translation>
    </message>
    <message>
        <source>No cloud service is set up: feedback cannot be sent</source>
        <translation>未设置云服务，无法提交反馈</translation>
    </message>
    <message>
        <source>ryvane air current version:</source>
        <translation>Ryvane传屏 当前版本：</translation>
    </message>
</context>
</TS>
