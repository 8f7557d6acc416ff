// The smallest game: the engine calls init once and mainLoop every frame.
function init(stage)
{
    print("init\n");
}

function mainLoop()
{
}
